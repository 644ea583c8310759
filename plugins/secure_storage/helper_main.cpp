// zendari-secure-storage: one request to the keychain, made in a process of its own, which then ends. On
// Linux the Secret Service libraries (libsecret, GLib's D-Bus and type system, libgcrypt) would cost the
// program a few megabytes for as long as it runs, to read one key at start; the plug-in runs this instead.
//
// The request comes on standard input and the answer goes to standard output (helper_protocol.h). Nothing is
// passed on the command line or in the environment, where other processes could read it, and nothing of a
// request or an answer is ever written to standard error.

#include "secure_storage/helper_protocol.h"
#include "secure_storage/keychain_storage.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>

namespace hp = helper_protocol;

namespace {

void answer(const QByteArray& line) {
    QFile out;
    if (out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        out.write(line);
        out.flush();
    }
}

// Whether the keyring is about to ask the user: the Secret Service is running and its default collection
// is locked, or, for a write, there is no default collection yet (the user is asked for a new keyring's
// password). Only a running service is asked, so that nothing is started here that the keychain library
// would not start itself (a KDE session may use KWallet), and only briefly: when in doubt, no.
bool keyringWillPrompt(bool writing) {
    const QString service = QStringLiteral("org.freedesktop.secrets");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> running = bus.interface()->isServiceRegistered(service);
    if (!running.isValid() || !running.value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return writing && reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NoReply");
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

QCoro::Task<> serve(hp::Line request) {
    KeychainSecureStorage storage;
    const QString name = QString::fromUtf8(request.fields.value(0));
    QByteArray result;
    try {
        if (request.word == hp::read) {
            const std::optional<QString> value = co_await storage.read(name);
            result = value ? hp::encode(hp::value, {value->toUtf8()}) : hp::encode(hp::none);
        } else {
            co_await storage.write(name, QString::fromUtf8(request.fields.value(1)));
            result = hp::encode(hp::none);
        }
    } catch (const KeychainError& e) {
        // The keychain's own words for the failure (locked, denied, no service), never a stored value.
        result = hp::encode(hp::error, {QByteArray(e.what())});
    } catch (...) {
        result = hp::encode(hp::error, {QByteArrayLiteral("The secure-storage helper failed")});
    }
    answer(result);
    // Queued, so that the loop ends even when this ran to its end before the loop started.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

} // namespace

int main(int argc, char** argv) {
    // Gone with the program that started it, however that ends: the request is no use to anyone else.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    QCoreApplication app(argc, argv);

    // The plug-in writes the request and closes its end, so this read ends.
    QFile in;
    const QByteArray input = in.open(stdin, QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    std::optional<hp::Line> request;
    if (input.endsWith('\n') && input.count('\n') == 1)
        request = hp::decode(input.chopped(1));
    const bool reading = request && request->word == hp::read && request->fields.size() == 1;
    const bool writing = request && request->word == hp::write && request->fields.size() == 2;
    if (!reading && !writing) {
        answer(hp::encode(hp::error,
                          {QByteArrayLiteral("The secure-storage helper got a request it doesn't know")}));
        return 2;
    }

    // "prompt" once, as soon as the keyring is seen asking the user: at once, or a little later when the
    // Secret Service was started for this very request and found its collection locked.
    QTimer watch;
    const auto look = [&watch, writing] {
        if (!keyringWillPrompt(writing))
            return;
        answer(hp::encode(hp::prompt));
        watch.stop();
    };
    QObject::connect(&watch, &QTimer::timeout, look);
    watch.start(500);
    look();
    QCoro::Task<> running = serve(*request);
    return QCoreApplication::exec();
}
