// A client we did not write: the ws package under Node plays the extension against the bridge.

#include "support/bridge_fixture.h"

#include <QProcess>
#include <QStandardPaths>

using namespace zendari;

using namespace Qt::StringLiterals;

// A bridge fixture runs in the test process and a Node script runs as a child process in the role
// of the extension, so both ends of the pairing talk over a real connection. The test carries the
// pairing code from the host to the script's standard input, waits for the script to exit, then
// checks the JSON report it printed. The waits must keep the event loop turning, since the bridge
// answers from this same process.
class TestBridgeNode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pairsAndFetchesACode() {
        const QString node = QStandardPaths::findExecutable(u"node"_s);
        QVERIFY2(!node.isEmpty(), "node is missing: scripts/install-deps.sh installs it");
        QVERIFY2(QFile::exists(QStringLiteral(NODE_CLIENT_DIR "/node_modules/ws/package.json")),
                 "the ws package is missing: scripts/install-deps.sh installs it");

        BridgeFixture f;
        const AccountPtr account = f.addAccount(u"alice"_s);
        QProcess client;
        // Errors go to stderr apart from the report, so stdout can be parsed as JSON whole.
        client.setProcessChannelMode(QProcess::SeparateChannels);
        client.start(node, {QStringLiteral(NODE_CLIENT_DIR "/extension_client.mjs"), QString::number(f.port),
                            extensionOrigin('k')});
        QVERIFY(client.waitForStarted());
        // Type the code the app shows, as the user would.
        QVERIFY(QTest::qWaitFor([&] { return !f.host.shownCodes.isEmpty(); }, 20000));
        // The line end completes the typed code for a script that reads by line.
        client.write(f.host.shownCodes.last().toUtf8() + '\n');
        QVERIFY(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 20000));
        QVERIFY2(client.exitCode() == 0, client.readAllStandardError().constData());

        const Json got = Json::parse(client.readAllStandardOutput().toStdString());
        QCOMPARE(got["ping"].dump(), std::string(R"({"id":1,"ok":true})"));
        QCOMPARE(got["started"].dump(), std::string(R"({"id":2,"pending":true})"));
        QCOMPARE(got["tokenLength"].get<int>(), 64);
        QCOMPARE(got["accounts"]["accounts"][0]["label"].get<std::string>(), std::string("alice"));
        // The expected code is worked out at the fixture's own clock, so real time passing during
        // the run can't change it.
        QCOMPARE(got["code"]["code"].get<std::string>(), account->codeAt(f.clock->current).toStdString());
        QCOMPARE(f.server->pairedOrigins(), QStringList{extensionOrigin('k')});
    }
};

QTEST_GUILESS_MAIN(TestBridgeNode)
#include "test_bridge_node.moc"
