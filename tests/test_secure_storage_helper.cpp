// Secure storage through its helper process on Linux: the real helper on the private keyring of the test
// command, the helper's ways to fail (it must end on every one), and the plug-in's side, which answers once
// however a helper ends and kills one that takes too long. Stand-in helpers are small shell scripts, with
// time-outs of a fraction of a second.

#include "secure_storage/helper_client.h"
#include "zendari/channels.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
namespace ch = zendari::channels::secureStorage;

namespace {

const QString helperProgram = QStringLiteral(SECURE_STORAGE_HELPER);

// What a handler answered, once it has.
struct Answer {
    int count = 0;
    zengine::MethodResult result;
};

std::shared_ptr<Answer> ask(SecureStorageHelper& helper, const std::string& method, zengine::Map args) {
    auto answer = std::make_shared<Answer>();
    helper.serve(zengine::MethodCall{method, std::move(args)}, [answer](zengine::MethodResult r) {
        ++answer->count;
        answer->result = std::move(r);
    });
    return answer;
}

// Waits for the answer without a fixed sleep: the event loop runs until it comes.
zengine::MethodResult await(const std::shared_ptr<Answer>& answer) {
    if (!QTest::qWaitFor([&] { return answer->count > 0; }, 30000))
        qFatal("no answer from the secure-storage helper");
    return answer->result;
}

std::string text(const zengine::MethodResult& r) {
    const auto* s = std::get_if<std::string>(&r.value);
    return s ? *s : std::string();
}

QByteArray b64(const char* s) {
    return QByteArray(s).toBase64();
}

bool processGone(qint64 pid) {
    return ::kill(pid_t(pid), 0) != 0;
}

} // namespace

class TestSecureStorageHelper : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsAndReadsBackThroughTheKeyring() {
        if (qEnvironmentVariable("ZENDARI_PRIVATE_KEYRING") != u"1")
            QSKIP("needs the private keyring session of scripts/test.sh");
        SecureStorageHelper helper({helperProgram, {}});
        const std::string name = "helper test " + std::to_string(QDateTime::currentMSecsSinceEpoch());
        // Any text travels unchanged: new lines, spaces, non-ASCII, nothing at all.
        for (const std::string value : {"two\nlines and spaces", "clé ✓", ""}) {
            const zengine::MethodResult written =
                await(ask(helper, ch::write, {{ch::nameKey, name}, {ch::valueKey, value}}));
            QCOMPARE(written.kind, zengine::MethodResult::Kind::success);
            const zengine::MethodResult read = await(ask(helper, ch::read, {{ch::nameKey, name}}));
            QCOMPARE(read.kind, zengine::MethodResult::Kind::success);
            QCOMPARE(text(read), value);
        }
        // Removed, the entry reads as missing; removing it again is no failure.
        for (int round = 0; round < 2; ++round) {
            const zengine::MethodResult removed = await(ask(helper, ch::remove, {{ch::nameKey, name}}));
            QCOMPARE(removed.kind, zengine::MethodResult::Kind::success);
        }
        QVERIFY(await(ask(helper, ch::read, {{ch::nameKey, name}})).value.isNull());
        // A missing entry is no value, not an error: the vault then makes its first key.
        const zengine::MethodResult missing =
            await(ask(helper, ch::read, {{ch::nameKey, name + " missing"}}));
        QCOMPARE(missing.kind, zengine::MethodResult::Kind::success);
        QVERIFY(missing.value.isNull());
    }

    // The helper run by hand: whatever it is given, it ends with an error answer, and the keychain's own
    // failure reaches the plug-in in the keychain's words.
    void helperEndsOnEveryPath_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("bus");
        QTest::addColumn<QByteArray>("message");
        const QString here = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray unknown = "The secure-storage helper got a request it doesn't know";
        QTest::newRow("nothing at all") << QByteArray() << here << unknown;
        QTest::newRow("unknown request") << "erase " + b64("k") + "\n" << here << unknown;
        QTest::newRow("field not base64") << QByteArray("read !!!\n") << here << unknown;
        QTest::newRow("read without a name") << QByteArray("read\n") << here << unknown;
        QTest::newRow("write without a value") << "write " + b64("k") + "\n" << here << unknown;
        QTest::newRow("remove with a value") << "remove " + b64("k") + " " + b64("v") + "\n" << here << unknown;
        QTest::newRow("line not ended") << "read " + b64("k") << here << unknown;
        QTest::newRow("two requests") << "read " + b64("k") + "\nread " + b64("k") + "\n" << here << unknown;
        QTest::newRow("no session bus")
            << "read " + b64("k") + "\n"
            << u"unix:path=/nonexistent/zendari-no-bus"_s << QByteArray("Secure storage could not be read: ");
        QTest::newRow("no session bus, write") << "write " + b64("k") + " " + b64("v") + "\n"
                                               << u"unix:path=/nonexistent/zendari-no-bus"_s
                                               << QByteArray("Secure storage could not be written: ");
    }
    void helperEndsOnEveryPath() {
        QFETCH(QByteArray, input);
        QFETCH(QString, bus);
        QFETCH(QByteArray, message);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus);
        p.setProcessEnvironment(env);
        p.start(helperProgram, {});
        p.write(input);
        p.closeWriteChannel();
        QVERIFY2(p.waitForFinished(30000), "the helper did not end");
        const QList<QByteArray> words = p.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(words.size(), 2);
        QCOMPARE(words[0], QByteArray("error"));
        QVERIFY2(QByteArray::fromBase64(words[1]).startsWith(message), QByteArray::fromBase64(words[1]));
    }

    // A running bus with no Secret Service on it, and none to start: the helper ends with an error.
    void helperEndsWithoutSecretService() {
        QTemporaryDir dir;
        const QString config = dir.filePath(u"bus.conf"_s);
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</"
                "type>"
                "<listen>unix:dir=" +
                dir.path().toUtf8() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n");
        f.close();
        QProcess daemon;
        daemon.start(u"dbus-daemon"_s, {u"--config-file="_s + config, u"--nofork"_s, u"--print-address=1"_s});
        QVERIFY(daemon.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(daemon.readLine().trimmed());

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address);
        p.setProcessEnvironment(env);
        p.start(helperProgram, {});
        p.write("read " + b64("k") + "\n");
        p.closeWriteChannel();
        QVERIFY2(p.waitForFinished(30000), "the helper did not end");
        const QByteArray out = p.readAllStandardOutput();
        QVERIFY2(out.startsWith("error "), out);
        daemon.terminate();
        daemon.waitForFinished();
    }

    // A locked keyring: the helper says it is asking the user before it answers, so the plug-in waits
    // longer. When the prompt can't be shown (or is dismissed), a read is an error, never "none": a stored
    // key would pass for a lost one, and a missing one can't be told from it. A keyring of its own in a
    // session of its own, so that the test command's stays unlocked.
    void lockedKeyringPromptsThenFailsTheRead() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(u"runtime"_s));
        QFile::setPermissions(dir.filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString script = uR"sh(
            echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
            printf 'write %s %s\n' "$(printf k | base64)" "$(printf v | base64)" | "$1" >/dev/null
            dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
                org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/aliases/default \
                >/dev/null
            printf 'read %s\n' "$(printf k | base64)" | "$1"
            printf 'read %s\n' "$(printf never-stored | base64)" | "$1")sh"_s;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, dir.path());
        env.insert(u"XDG_RUNTIME_DIR"_s, dir.filePath(u"runtime"_s));
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        env.remove(u"DISPLAY"_s); // no prompt can show: it fails at once
        p.setProcessEnvironment(env);
        p.start(u"dbus-run-session"_s, {u"--"_s, u"sh"_s, u"-c"_s, script, u"sh"_s, helperProgram});
        QVERIFY2(p.waitForFinished(60000), "the helper did not end");
        const QByteArray locked = "error " + b64("Secure storage could not be read: the keyring is locked");
        const QList<QByteArray> expected{"prompt", locked, "prompt", locked, ""};
        QCOMPARE(p.readAllStandardOutput().split('\n'), expected);
    }

    // Stand-in helpers, for each way a helper can end: the plug-in answers exactly once, and in time.
    void pluginAnswersOnceWhateverTheHelperDoes_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("promptTimeoutMs");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("expected"); // the value, or the start of the error message
        const QString v = QString::fromLatin1(b64("k\ney"));
        QTest::newRow("value") << u"cat >/dev/null; echo value "_s + v << 5000 << 5000 << true << u"k\ney"_s;
        QTest::newRow("keychain error")
            << u"cat >/dev/null; echo error "_s +
                   QString::fromLatin1(b64("Secure storage could not be read: locked"))
            << 5000 << 5000 << false << u"Secure storage could not be read: locked"_s;
        QTest::newRow("ends without an answer")
            << u"exit 0"_s << 5000 << 5000 << false << u"The secure-storage helper ended without an answer"_s;
        QTest::newRow("crashes") << u"kill -KILL $$"_s << 5000 << 5000 << false
                                 << u"The secure-storage helper ended without an answer"_s;
        QTest::newRow("answers nonsense") << u"echo hello there"_s << 5000 << 5000 << false
                                          << u"The secure-storage helper's answer was damaged"_s;
        QTest::newRow("never answers")
            << u"exec sleep 600"_s << 100 << 5000 << false << u"Secure storage didn't answer in time"_s;
        QTest::newRow("answers, then never ends")
            << u"echo none; exec sleep 600"_s << 100 << 5000 << true << QString();
        // A prompt on screen lifts the short time-out; it has a time-out of its own.
        QTest::newRow("prompt, then an answer")
            << u"echo prompt; sleep 0.3; echo none"_s << 100 << 5000 << true << QString();
        QTest::newRow("prompt never answered") << u"echo prompt; exec sleep 600"_s << 100 << 200 << false
                                               << u"Secure storage didn't answer in time"_s;
    }
    void pluginAnswersOnceWhateverTheHelperDoes() {
        QFETCH(QString, script);
        QFETCH(int, timeoutMs);
        QFETCH(int, promptTimeoutMs);
        QFETCH(bool, succeeds);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(u"pid"_s);
        auto helper = std::make_unique<SecureStorageHelper>(
            SecureStorageHelperOptions{u"/bin/sh"_s,
                                       {u"-c"_s, u"echo $$ > '"_s + pidFile + u"'; "_s + script},
                                       std::chrono::milliseconds(timeoutMs),
                                       std::chrono::milliseconds(promptTimeoutMs)});
        const auto answer = ask(*helper, ch::read, {{ch::nameKey, "k"}});
        const zengine::MethodResult r = await(answer);
        QCOMPARE(r.kind,
                 succeeds ? zengine::MethodResult::Kind::success : zengine::MethodResult::Kind::error);
        if (succeeds) {
            QCOMPARE(QString::fromStdString(text(r)), expected);
        } else {
            QCOMPARE(r.errorCode, std::string(ch::errorCode));
            QCOMPARE(QString::fromStdString(r.errorMessage), expected);
        }
        // The helper is gone in the end, killed if it had to be, and nothing answers a second time.
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 pid = f.readAll().trimmed().toLongLong();
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10000);
        QTest::qWait(0);
        QCOMPARE(answer->count, 1);
    }

    void pluginAnswersWhenTheHelperCannotStart() {
        SecureStorageHelper helper({u"/nonexistent/zendari-secure-storage"_s, {}});
        const zengine::MethodResult r =
            await(ask(helper, ch::write, {{ch::nameKey, "k"}, {ch::valueKey, "v"}}));
        QCOMPARE(r.kind, zengine::MethodResult::Kind::error);
        QCOMPARE(r.errorCode, std::string(ch::errorCode));
    }

    // The program closing with a request open: the request is answered and its helper killed.
    void closingAnswersAndEndsTheHelpersStillRunning() {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(u"pid"_s);
        auto helper = std::make_unique<SecureStorageHelper>(SecureStorageHelperOptions{
            u"/bin/sh"_s, {u"-c"_s, u"echo $$ > '"_s + pidFile + u"'; exec sleep 600"_s}});
        const auto answer = ask(*helper, ch::read, {{ch::nameKey, "k"}});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 10000);
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 pid = f.readAll().trimmed().toLongLong();
        helper.reset();
        QCOMPARE(answer->count, 1);
        QCOMPARE(answer->result.kind, zengine::MethodResult::Kind::error);
        QVERIFY(processGone(pid));
    }
};

QTEST_GUILESS_MAIN(TestSecureStorageHelper)
#include "test_secure_storage_helper.moc"
