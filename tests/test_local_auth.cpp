// The polkit plug-in: where polkit can't be asked, every error is "not available" and "not verified"; with a
// real polkit daemon on a private system bus, verification is available only where a password prompt can be
// shown (an authentication agent holds the place) or none is needed.

#include "../engine/src/qt_engine.h"
#include "local_auth/plugin.h"
#include "zendari/channels.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace zengine;
using namespace Qt::StringLiterals;

namespace {

// A system bus of our own with a polkit daemon on it; nothing of the machine's own services is touched.
class PrivatePolkit {
public:
    ~PrivatePolkit() {
        for (QProcess* p : {&_polkitd, &_bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(2000);
            }
        }
    }

    QString address() const { return u"unix:path="_s + _dir.path() + u"/bus"_s; }

    bool start() {
        // polkitd drops to its own user and the probe runs as nobody: both must reach the socket.
        QFile::setPermissions(_dir.path(),
                              QFile::permissions(_dir.path()) | QFile::ExeOther | QFile::ExeGroup);
        QFile config(_dir.path() + u"/bus.conf"_s);
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>system</type><listen>" +
                     address().toUtf8() +
                     "</listen><auth>EXTERNAL</auth>\n"
                     "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/></policy>"
                     "</busconfig>\n");
        config.close();
        _bus.start(u"dbus-daemon"_s, {u"--nofork"_s, u"--config-file="_s + config.fileName()});
        if (!_bus.waitForStarted() ||
            !QTest::qWaitFor([&] { return QFile::exists(_dir.path() + u"/bus"_s); }, 10000))
            return false;
        QFile::setPermissions(_dir.path() + u"/bus"_s, QFile::Permissions(0x7777));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, address());
        _polkitd.setProcessEnvironment(env);
        _polkitd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _polkitd.setStandardOutputFile(QProcess::nullDevice());
        _polkitd.start(polkitd(), {});
        if (!_polkitd.waitForStarted())
            return false;
        QDBusConnection bus = QDBusConnection::connectToBus(address(), u"polkit-watch"_s);
        const bool up = QTest::qWaitFor(
            [&] { return bus.interface()->isServiceRegistered(u"org.freedesktop.PolicyKit1"_s).value(); },
            15000);
        QDBusConnection::disconnectFromBus(u"polkit-watch"_s);
        return up;
    }

    static QString polkitd() {
        for (const QString& path : {u"/usr/lib/polkit-1/polkitd"_s, u"/usr/libexec/polkitd"_s})
            if (QFile::exists(path))
                return path;
        return {};
    }

private:
    QTemporaryDir _dir;
    QProcess _bus;
    QProcess _polkitd;
};

} // namespace

class TestLocalAuth : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorsCountAsNo() {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zendari-no-system-bus");
        QtMessenger messenger;
        registerLocalAuthPlugin({"LocalAuthPlugin", &messenger});
        for (const char* method : {"isAvailable", "verify"}) {
            std::optional<MethodResult> got;
            messenger.invokeMethod(zendari::channels::localAuth::name,
                                   {method, Map{{"reason", "Unlock Zendari Auth"}}},
                                   [&](MethodResult r) { got = std::move(r); });
            QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
            QCOMPARE(int(got->kind), int(MethodResult::Kind::success));
            QVERIFY(got->value == Value(false));
        }
        std::optional<MethodResult> other;
        messenger.invokeMethod(zendari::channels::localAuth::name, {"frobnicate", {}},
                               [&](MethodResult r) { other = std::move(r); });
        QVERIFY(QTest::qWaitFor([&] { return other.has_value(); }, 2000));
        QCOMPARE(int(other->kind), int(MethodResult::Kind::notImplemented));
    }

    // polkit refuses at once, without asking anybody, when no authentication agent can reach the user (a
    // minimal desktop runs none): the lock switch must then say so instead of doing nothing.
    void availableOnlyWhereThePasswordCanBeAsked_data() {
        QTest::addColumn<bool>("asRoot");
        QTest::addColumn<bool>("withAgent");
        QTest::addColumn<bool>("available");
        QTest::newRow("no agent") << false << false << false;
        QTest::newRow("an agent for this process") << false << true << true;
        QTest::newRow("root needs no password") << true << false << true;
    }

    void availableOnlyWhereThePasswordCanBeAsked() {
        QFETCH(bool, asRoot);
        QFETCH(bool, withAgent);
        QFETCH(bool, available);
        if (::geteuid() != 0)
            QSKIP("starting a polkit daemon and a probe as another user needs root");
        if (PrivatePolkit::polkitd().isEmpty() || QStandardPaths::findExecutable(u"setpriv"_s).isEmpty() ||
            !QFile::exists(u"/usr/share/polkit-1/actions/com.nimsey.zendariauth.policy"_s))
            QSKIP(
                "polkitd, setpriv or the program's polkit action is not installed (scripts/install-deps.sh)");
        PrivatePolkit polkit;
        QVERIFY(polkit.start());

        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, polkit.address());
        probe.setProcessEnvironment(env);
        const QString probePath = QString::fromUtf8(LOCAL_AUTH_PROBE);
        const QStringList probeArgs{probePath, u"--wait"_s};
        if (asRoot)
            probe.start(probePath, {u"--wait"_s});
        else
            probe.start(u"setpriv"_s,
                        QStringList{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s} + probeArgs);
        QVERIFY(probe.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return probe.canReadLine(); }, 10000));
        const quint32 pid = probe.readLine().trimmed().toUInt();
        QVERIFY(pid > 0);

        // The agent: this test holds the place for the probe's process (root may register for any user);
        // the question asked prompts nobody, so nothing is ever sent to it.
        const QString busName = u"private-system-bus "_s + QString::fromLatin1(QTest::currentDataTag());
        QDBusConnection bus = QDBusConnection::connectToBus(polkit.address(), busName);
        const auto leave = qScopeGuard([&] { QDBusConnection::disconnectFromBus(busName); });
        QVERIFY(bus.isConnected());
        if (withAgent) {
            QDBusMessage registration = QDBusMessage::createMethodCall(
                u"org.freedesktop.PolicyKit1"_s, u"/org/freedesktop/PolicyKit1/Authority"_s,
                u"org.freedesktop.PolicyKit1.Authority"_s, u"RegisterAuthenticationAgent"_s);
            QDBusArgument subject;
            subject.beginStructure();
            subject << u"unix-process"_s
                    << QVariantMap{{u"pid"_s, QVariant::fromValue(pid)},
                                   {u"start-time"_s, QVariant::fromValue(quint64(0))}};
            subject.endStructure();
            registration << QVariant::fromValue(subject) << u"en_US"_s << u"/test/agent"_s;
            const QDBusMessage reply = bus.call(registration, QDBus::Block, 10000);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        }

        probe.write("go\n");
        QVERIFY(probe.waitForFinished(20000));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(probe.readAll().trimmed()), available ? u"available"_s : u"unavailable"_s);
    }
};

QTEST_MAIN(TestLocalAuth)
#include "test_local_auth.moc"
