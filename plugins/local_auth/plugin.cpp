#include "local_auth/plugin.h"

#include "zendari/channels.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QTimer>
#include <climits>
#include <functional>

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

// polkit's answer to a check: whether it answered at all, whether the user is authorized, and whether it
// would be if they authenticated first.
struct Answer {
    bool answered = false;
    bool authorized = false;
    bool challenge = false;
};

using Reply = std::function<void(const QDBusMessage&)>;

// Sends `message` on the system bus and hands the reply (or the error) to `done`, always from the event loop.
void send(const QDBusMessage& message, int timeout, Reply done) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        // No system bus, so no polkit: answered from the event loop like any other reply.
        QTimer::singleShot(0, [done = std::move(done)] {
            done(QDBusMessage::createError(QDBusError::Disconnected, QString()));
        });
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeout));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->reply());
    });
}

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<Subject>();
        qDBusRegisterMetaType<Details>();
        return true;
    }();
    Q_UNUSED(registered);
}

QDBusMessage authorityCall(const QString& method) {
    registerTypes();
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
                                          QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                          QStringLiteral("org.freedesktop.PolicyKit1.Authority"), method);
}

// Asks polkit whether this process may unlock; with `interactive`, polkit may have an agent ask the user.
void checkAuthorization(bool interactive, std::function<void(Answer)> done) {
    QDBusMessage message = authorityCall(QStringLiteral("CheckAuthorization"));
    message << QVariant::fromValue(thisProcess()) << QString::fromLatin1(kPolkitAction)
            << QVariant::fromValue(Details{}) << quint32(interactive ? 1 : 0) << QString();
    // The user may take their time over the password prompt.
    send(message, interactive ? INT_MAX : 5000, [done = std::move(done)](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            done({});
            return;
        }
        const QDBusArgument result = reply.arguments().first().value<QDBusArgument>();
        Answer answer{true};
        Details details;
        result.beginStructure();
        result >> answer.authorized >> answer.challenge >> details;
        result.endStructure();
        done(answer);
    });
}

// Where polkit would send this process's password prompt: an authentication agent registered for the process
// itself, or for its login session (a desktop's agent). polkit has no call that tells whether one exists; it
// refuses a second agent for the same subject, so we offer to be one and take the refusal as the answer. When
// nobody holds the place we are registered for a moment and leave it at once: no prompt of ours is pending,
// so nothing can be sent our way meanwhile.
const QString kProbePath = QStringLiteral("/com/nimsey/zendariauth/AgentProbe");

void agentHoldsPlace(const Subject& scope, std::function<void(bool)> done) {
    QDBusMessage registration = authorityCall(QStringLiteral("RegisterAuthenticationAgent"));
    registration << QVariant::fromValue(scope) << QStringLiteral("en_US") << kProbePath;
    send(registration, 5000, [scope, done = std::move(done)](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage) {
            QDBusMessage leave = authorityCall(QStringLiteral("UnregisterAuthenticationAgent"));
            leave << QVariant::fromValue(scope) << kProbePath;
            send(leave, 5000, [done](const QDBusMessage&) { done(false); });
            return;
        }
        // "An authentication agent already exists for the given subject"; any other refusal (a process in no
        // session, say) means nobody can be reached there either.
        done(reply.errorMessage().contains(QLatin1String("already exists")));
    });
}

// This process's login session as logind names it, or empty when it is in none.
void ownSession(std::function<void(QString)> done) {
    QDBusMessage byPid = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
    byPid << quint32(QCoreApplication::applicationPid());
    send(byPid, 5000, [done = std::move(done)](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            done({});
            return;
        }
        const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
        QDBusMessage id = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), path,
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("Get"));
        id << QStringLiteral("org.freedesktop.login1.Session") << QStringLiteral("Id");
        send(id, 5000, [done](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                done({});
                return;
            }
            done(reply.arguments().first().value<QDBusVariant>().variant().toString());
        });
    });
}

// Whether the user can be verified here: polkit answers, knows the action, and either lets the user through
// without a password or has an agent to ask for one. Without an agent, polkit refuses at once without asking
// anybody, which would leave the lock switch doing nothing.
void isAvailable(std::function<void(bool)> done) {
    checkAuthorization(false, [done = std::move(done)](Answer answer) {
        if (!answer.answered || answer.authorized || !answer.challenge) {
            done(answer.answered && answer.authorized);
            return;
        }
        agentHoldsPlace(thisProcess(), [done](bool held) {
            if (held) {
                done(true);
                return;
            }
            ownSession([done](const QString& session) {
                if (session.isEmpty()) {
                    done(false);
                    return;
                }
                agentHoldsPlace({QStringLiteral("unix-session"), {{QStringLiteral("session-id"), session}}},
                                done);
            });
        });
    });
}

} // namespace

Q_DECLARE_METATYPE(Subject)

void registerLocalAuthPlugin(zengine::PluginRegistrar registrar) {
    registrar.messenger->setMethodHandler(
        zendari::channels::localAuth::name, [](const zengine::MethodCall& call, zengine::Reply reply) {
            if (call.method == zendari::channels::localAuth::isAvailable) {
                isAvailable([reply](bool available) { reply(zengine::MethodResult::success(available)); });
            } else if (call.method == zendari::channels::localAuth::verify) {
                checkAuthorization(true, [reply](Answer answer) {
                    reply(zengine::MethodResult::success(answer.answered && answer.authorized));
                });
            } else {
                reply(zengine::MethodResult::notImplemented());
            }
        });
}
