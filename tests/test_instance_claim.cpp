// One program per user: a later start hands its arguments to the running one over the claim's socket, the
// running one gets them exactly, and a message that isn't from a start of ours is dropped without holding
// up the next start.

#include "zendari/engine.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace zengine;

Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

std::string claimName() {
    return "zendari-test-claim-" + std::to_string(::getpid());
}

// A later start, as the program makes it, on a thread of its own: it waits for the answer, which the
// running side gives from this thread's event loop.
bool startAgain(const std::vector<std::string>& arguments) {
    std::atomic<bool> done = false;
    bool handedOver = false;
    std::thread later([&] {
        handedOver = claimInstance(claimName(), arguments) == nullptr;
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
    later.join();
    return finished && handedOver;
}

// A raw connection to the running side's socket.
int connectRaw() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string path = std::string(runtime ? runtime : "") + "/" + claimName() + ".socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        qFatal("cannot reach the claim's socket at %s", path.c_str());
    return fd;
}

// What the running side answers on a raw connection, once it has closed it (or after a few seconds).
std::string answerOf(int fd) {
    std::string answer;
    std::atomic<bool> closed = false;
    std::thread reader([&] {
        char buffer[16];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            answer.append(buffer, std::size_t(n));
        closed = true;
    });
    (void)QTest::qWaitFor([&] { return closed.load(); }, 8000);
    ::shutdown(fd, SHUT_RDWR);
    reader.join();
    ::close(fd);
    return answer;
}

} // namespace

class TestInstanceClaim : public QObject {
    Q_OBJECT

    QTemporaryDir _runtime; // the claim's private folder
    std::unique_ptr<InstanceClaim> _claim;
    std::optional<std::vector<std::string>> _received;
    int _activations = 0;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(_runtime.isValid());
        QVERIFY(QFile::setPermissions(_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime.path()));
        _claim = claimInstance(claimName());
        QVERIFY(_claim);
        _claim->setActivationHandler([this](std::vector<std::string> arguments) {
            _received = std::move(arguments);
            ++_activations;
        });
    }

    void init() {
        _received.reset();
        _activations = 0;
    }

    void laterStartHandsOverItsArguments_data() {
        QTest::addColumn<std::vector<std::string>>("arguments");
        QTest::newRow("none") << std::vector<std::string>{};
        QTest::newRow("a link") << std::vector<std::string>{
            "otpauth://totp/ACME%20Co:al%C3%AFce?secret=JBSWY3DPEHPK3PXP&issuer=ACME Co"};
        QTest::newRow("empty, spaced and non-ASCII") << std::vector<std::string>{"", "two words", "Zürich", "-"};
    }

    void laterStartHandsOverItsArguments() {
        QFETCH(std::vector<std::string>, arguments);
        QVERIFY(startAgain(arguments));
        QCOMPARE(_activations, 1);
        QVERIFY(_received);
        QCOMPARE(*_received, arguments);
    }

    void foreignMessagesAreDroppedWithoutHoldingUpTheNext() {
        // One that never ends its message stays open meanwhile: the next start is served all the same.
        const int silent = connectRaw();
        QVERIFY(startAgain({"after a silent one"}));
        QCOMPARE(_activations, 1);

        // Not ended by a zero byte: no start of ours sends that.
        const int unended = connectRaw();
        QCOMPARE(::write(unended, "no end", 6), 6);
        ::shutdown(unended, SHUT_WR);
        QCOMPARE(answerOf(unended), std::string());

        // Far longer than any command line.
        const int huge = connectRaw();
        const std::string big(100 * 1024, 'x');
        std::thread writer([&] { (void)::send(huge, big.data(), big.size(), MSG_NOSIGNAL); });
        QCOMPARE(answerOf(huge), std::string());
        writer.join();

        QCOMPARE(_activations, 1);
        QVERIFY(startAgain({"still serving"}));
        QCOMPARE(*_received, std::vector<std::string>{"still serving"});
        ::close(silent);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestInstanceClaim test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_instance_claim.moc"
