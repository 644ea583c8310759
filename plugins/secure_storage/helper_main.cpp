// zendari-secure-storage: one request to the keychain, made in a process of its own, which then ends. On
// Linux the Secret Service libraries (libsecret, GLib's D-Bus and type system, libgcrypt) would cost the
// program a few megabytes for as long as it runs, to read one key at start; the plug-in runs this instead.
//
// The request comes on standard input and the answer goes to standard output (helper_protocol.h). Nothing is
// passed on the command line or in the environment, where other processes could read it, and nothing of a
// request or an answer is ever written to standard error.

#include "secure_storage/helper_protocol.h"
#include "secure_storage/keychain_storage.h"
#include "zendari/crash_dumps.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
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

// What the Secret Service says of its default collection, the one the keychain library keeps entries in.
enum class DefaultCollection {
    notAsked, // no session bus, or no Secret Service running on it
    unlocked,
    locked,
    missing,  // the service answered, but has no default collection (yet)
    noAnswer, // the service is running but didn't answer in time
};

// Only a running service is asked, so that nothing is started here that the keychain library would not start
// itself (a KDE session may use KWallet), and only briefly.
DefaultCollection defaultCollection() {
    const QString service = QStringLiteral("org.freedesktop.secrets");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return DefaultCollection::notAsked;
    const QDBusReply<bool> running = bus.interface()->isServiceRegistered(service);
    if (!running.isValid() || !running.value())
        return DefaultCollection::notAsked;
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
                   ? DefaultCollection::noAnswer
                   : DefaultCollection::missing;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool() ? DefaultCollection::locked
                                                                              : DefaultCollection::unlocked;
}

// Whether the keyring is about to ask the user: its default collection is locked, or, for a write, there is
// none yet (the user is asked for a new keyring's password). When in doubt, no.
bool keyringWillPrompt(bool writing) {
    const DefaultCollection c = defaultCollection();
    return c == DefaultCollection::locked || (writing && c == DefaultCollection::missing);
}

// Asks the Secret Service to unlock its default collection, which shows the keyring's password prompt, and
// waits for the user. True when the collection is unlocked afterwards; a dismissed prompt, or one that could
// not be shown, leaves it locked.
bool unlockDefaultCollection() {
    const QString service = QStringLiteral("org.freedesktop.secrets");
    const QString root = QStringLiteral("/org/freedesktop/secrets");
    const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
    const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage alias =
        QDBusMessage::createMethodCall(service, root, serviceInterface, QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> collection = bus.call(alias, QDBus::Block, 3000);
    if (!collection.isValid() || collection.value().path() == u'/')
        return false;
    QDBusMessage unlock =
        QDBusMessage::createMethodCall(service, root, serviceInterface, QStringLiteral("Unlock"));
    unlock << QVariant::fromValue(QList<QDBusObjectPath>{collection.value()});
    const QDBusMessage unlocking = bus.call(unlock, QDBus::Block, 3000);
    if (unlocking.type() != QDBusMessage::ReplyMessage || unlocking.arguments().size() != 2)
        return false;
    const QString prompt = unlocking.arguments().at(1).value<QDBusObjectPath>().path();
    if (prompt != u'/') {
        // As long as the user takes: the plug-in ends this process if that is too long.
        QEventLoop answered;
        bus.connect(service, prompt, promptInterface, QStringLiteral("Completed"), &answered, SLOT(quit()));
        // A keyring that goes away with its prompt open won't answer it.
        QDBusServiceWatcher gone(service, bus, QDBusServiceWatcher::WatchForUnregistration);
        QObject::connect(&gone, &QDBusServiceWatcher::serviceUnregistered, &answered, &QEventLoop::quit);
        QDBusMessage show =
            QDBusMessage::createMethodCall(service, prompt, promptInterface, QStringLiteral("Prompt"));
        show << QString(); // no parent window: the prompt is a window of its own
        if (bus.call(show, QDBus::Block, 3000).type() != QDBusMessage::ReplyMessage)
            return false;
        answered.exec();
    }
    return defaultCollection() == DefaultCollection::unlocked;
}

// A read that found nothing is a missing entry only when the keyring could have shown it. The keychain
// library reports "not found" as well for an entry in a collection that is locked, and its prompt dismissed
// or not shown: the key is then only out of reach, and must not pass for one that is gone (the program
// would offer to erase the accounts it locks).
QCoro::Task<std::optional<QString>> readReachable(KeychainSecureStorage& storage, QString name) {
    const char* locked = "Secure storage could not be read: the keyring is locked";
    // Unlocked first, by a prompt of our own: the library prompts only for entries it finds, so a missing key
    // (the first start) would otherwise never let the user unlock the keyring to store a new one.
    if (defaultCollection() == DefaultCollection::locked && !unlockDefaultCollection())
        throw KeychainError(locked);
    std::optional<QString> value = co_await storage.read(name);
    if (!value) {
        const DefaultCollection after = defaultCollection();
        if (after == DefaultCollection::locked)
            throw KeychainError(locked);
        if (after == DefaultCollection::noAnswer)
            throw KeychainError(
                "Secure storage could not be read: the keyring didn't say whether it is locked");
    }
    co_return value;
}

QCoro::Task<> serve(hp::Line request) {
    KeychainSecureStorage storage;
    const QString name = QString::fromUtf8(request.fields.value(0));
    QByteArray result;
    try {
        if (request.word == hp::read) {
            const std::optional<QString> value = co_await readReachable(storage, name);
            result = value ? hp::encode(hp::value, {value->toUtf8()}) : hp::encode(hp::none);
        } else if (request.word == hp::remove) {
            co_await storage.remove(name);
            result = hp::encode(hp::none);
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
    // It holds the vault key for a moment: no core file, as for the program (exec made it dumpable again).
    zendari::keepSecretsOutOfCrashDumps();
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
    const bool writing = (request && request->word == hp::write && request->fields.size() == 2) ||
                         (request && request->word == hp::remove && request->fields.size() == 1);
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
