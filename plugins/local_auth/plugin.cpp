#include "local_auth/plugin.h"

#include "zendari/channels.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QTimer>
#include <climits>

namespace {

// polkit's subject: ("unix-process", {"pid": u, "start-time": t}).
struct Subject {
    QString kind;
    QVariantMap details;
};

QDBusArgument& operator<<(QDBusArgument& arg, const Subject& s) {
    arg.beginStructure();
    arg << s.kind << s.details;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, Subject& s) {
    arg.beginStructure();
    arg >> s.kind >> s.details;
    arg.endStructure();
    return arg;
}

using Details = QMap<QString, QString>;

// This process as polkit knows it: its pid and its start time (field 22 of /proc/self/stat).
Subject thisProcess() {
    quint64 startTime = 0;
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // The command name may hold spaces; the fields after it follow its closing parenthesis.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 19)
            startTime = fields[19].toULongLong();
    }
    return {QStringLiteral("unix-process"),
            {{QStringLiteral("pid"), QVariant::fromValue(quint32(QCoreApplication::applicationPid()))},
             {QStringLiteral("start-time"), QVariant::fromValue(startTime)}}};
}

// Asks polkit; calls `done` with (answered, authorized).
void checkAuthorization(bool interactive, std::function<void(bool, bool)> done) {
    static const bool registered = [] {
        qDBusRegisterMetaType<Subject>();
        qDBusRegisterMetaType<Details>();
        return true;
    }();
    Q_UNUSED(registered);
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
        QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CheckAuthorization"));
    message << QVariant::fromValue(thisProcess()) << QString::fromLatin1(kPolkitAction)
            << QVariant::fromValue(Details{}) << quint32(interactive ? 1 : 0) << QString();
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        // No system bus, so no polkit: answered from the event loop like any other reply.
        QTimer::singleShot(0, [done = std::move(done)] { done(false, false); });
        return;
    }
    // The user may take their time over the password prompt.
    const QDBusPendingCall call = bus.asyncCall(message, interactive ? INT_MAX : 5000);
    auto* watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            done(false, false);
            return;
        }
        const QDBusArgument result = reply.arguments().first().value<QDBusArgument>();
        bool authorized = false, challenge = false;
        Details details;
        result.beginStructure();
        result >> authorized >> challenge >> details;
        result.endStructure();
        done(true, authorized);
    });
}

} // namespace

Q_DECLARE_METATYPE(Subject)

void registerLocalAuthPlugin(zengine::PluginRegistrar registrar) {
    registrar.messenger->setMethodHandler(
        zendari::channels::localAuth::name, [](const zengine::MethodCall& call, zengine::Reply reply) {
            if (call.method == zendari::channels::localAuth::isAvailable) {
                // Answered at all means polkit runs and knows the action; an unknown action is an error.
                checkAuthorization(
                    false, [reply](bool answered, bool) { reply(zengine::MethodResult::success(answered)); });
            } else if (call.method == zendari::channels::localAuth::verify) {
                checkAuthorization(true, [reply](bool answered, bool authorized) {
                    reply(zengine::MethodResult::success(answered && authorized));
                });
            } else {
                reply(zengine::MethodResult::notImplemented());
            }
        });
}
