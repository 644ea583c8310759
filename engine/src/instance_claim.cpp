// One running program per user, on Linux: a lock file and a local socket in a folder that only this user can
// enter. The lock (flock) says who runs; the kernel drops it with its process, so a crash leaves nothing that
// blocks the next start. The socket is how a later start reaches the running one and hands it its
// arguments, each ended by a zero byte, before it shuts its side and waits for "ok"; one left by a crash is
// replaced.

#include "zendari/engine.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zengine {

namespace {

using namespace std::chrono_literals;

// How long a later start waits for the running one: to open its socket (it may be starting too), then to
// answer.
constexpr auto kConnectPatience = 5s;
constexpr int kAnswerPatienceMs = 5000;
// More than any command line a later start is given by hand or by a link; a longer message is dropped.
constexpr std::size_t kMaxMessage = 64 * 1024;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : _fd(fd) {}
    Fd(Fd&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset();
        _fd = std::exchange(other._fd, -1);
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }
    int get() const { return _fd; }
    explicit operator bool() const { return _fd >= 0; }

private:
    int _fd = -1;
};

// Owned by this user, no way in for anyone else, and not a symbolic link that someone could swap.
bool isPrivateFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

bool socketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The session's runtime folder, or else one of our own under /tmp made for this user alone; the first where
// the socket's path fits. Empty when neither will do.
std::string privateFolder(const std::string& name) {
    std::vector<std::string> candidates;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        candidates.emplace_back(runtime);
    candidates.push_back("/tmp/zendari-" + std::to_string(geteuid()));
    sockaddr_un address;
    for (const std::string& folder : candidates) {
        if (folder == candidates.back())
            ::mkdir(folder.c_str(), 0700); // fails harmlessly when it exists; checked below either way
        if (isPrivateFolder(folder) && socketAddress(folder + "/" + name + ".socket", address))
            return folder;
    }
    return {};
}

bool sendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

// Hands the running process our arguments, asks it to come forward and waits for its answer. It may still
// be opening its socket, so connecting is retried for a while.
bool handOver(const std::string& socketPath, const std::vector<std::string>& arguments) {
    sockaddr_un address;
    if (!socketAddress(socketPath, address))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
    for (;;) {
        Fd s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        if (!s)
            return false;
        if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            std::string message;
            for (const std::string& argument : arguments)
                message.append(argument.c_str(), std::strlen(argument.c_str()) + 1);
            if (!sendAll(s.get(), message) || ::shutdown(s.get(), SHUT_WR) != 0)
                return false;
            pollfd p{s.get(), POLLIN, 0};
            char answer[8];
            return ::poll(&p, 1, kAnswerPatienceMs) == 1 && ::read(s.get(), answer, sizeof answer) > 0;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

using ActivationHandler = std::function<void(std::vector<std::string>)>;

// One later start on the socket: reads its arguments until it shuts its side, then runs the handler and
// answers. Its notifier keeps the event loop free while the message comes in.
class Peer : public QObject {
public:
    Peer(Fd fd, const ActivationHandler& handler, QObject* parent)
        : QObject(parent), _fd(std::move(fd)), _handler(handler),
          _notifier(qintptr(_fd.get()), QSocketNotifier::Read, this) {
        QObject::connect(&_notifier, &QSocketNotifier::activated, this, [this] { _read(); });
        // A start that never ends its message is not waited for.
        QTimer::singleShot(kAnswerPatienceMs, this, [this] { _finish(false); });
        _read();
    }

private:
    void _read() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(_fd.get(), buffer, sizeof buffer);
            if (n > 0) {
                _received.append(buffer, std::size_t(n));
                if (_received.size() > kMaxMessage)
                    return _finish(false);
            } else if (n == 0) {
                return _finish(true);
            } else if (errno != EINTR) {
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    _finish(false);
                return;
            }
        }
    }

    void _finish(bool complete) {
        if (_done)
            return;
        _done = true;
        _notifier.setEnabled(false);
        // Every argument ends with its zero byte; anything else is not from a start of ours.
        if (complete && (_received.empty() || _received.back() == '\0')) {
            std::vector<std::string> arguments;
            for (std::size_t at = 0; at < _received.size();) {
                const std::size_t end = _received.find('\0', at);
                arguments.push_back(_received.substr(at, end - at));
                at = end + 1;
            }
            if (_handler)
                _handler(std::move(arguments));
            (void)::send(_fd.get(), "ok\n", 3, MSG_NOSIGNAL);
        }
        deleteLater();
    }

    Fd _fd;
    const ActivationHandler& _handler;
    QSocketNotifier _notifier;
    std::string _received;
    bool _done = false;
};

class LocalInstanceClaim : public InstanceClaim {
public:
    LocalInstanceClaim() = default;
    LocalInstanceClaim(Fd lock, Fd listener, std::string socketPath)
        : _lock(std::move(lock)), _listener(std::move(listener)), _socketPath(std::move(socketPath)) {}

    ~LocalInstanceClaim() override {
        delete _notifier.data();
        // The lock is still ours here, so nobody else has put a socket in this place.
        if (_listener)
            ::unlink(_socketPath.c_str());
    }

    void setActivationHandler(ActivationHandler handler) override {
        _handler = std::move(handler);
        if (_listener && !_notifier) {
            // Owned by the application, so it goes before the event loop it is registered with.
            _notifier = new QSocketNotifier(qintptr(_listener.get()), QSocketNotifier::Read,
                                            QCoreApplication::instance());
            QObject::connect(_notifier, &QSocketNotifier::activated, _notifier, [this] { _accept(); });
        }
    }

private:
    void _accept() {
        for (;;) {
            Fd peer{::accept4(_listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)};
            if (!peer)
                return; // nobody else waiting (or a failure that the next connection retries)
            // The folder already keeps other users out; the peer's own account is checked all the same.
            ucred credentials{};
            socklen_t size = sizeof credentials;
            if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
                credentials.uid != geteuid())
                continue;
            new Peer(std::move(peer), _handler, _notifier); // ends with the claim at the latest
        }
    }

    Fd _lock;
    Fd _listener;
    std::string _socketPath;
    ActivationHandler _handler;
    QPointer<QSocketNotifier> _notifier;
};

} // namespace

std::unique_ptr<InstanceClaim> claimInstance(const std::string& name, const std::vector<std::string>& arguments) {
    const std::string folder = privateFolder(name);
    if (folder.empty())
        return std::make_unique<LocalInstanceClaim>();
    const std::string base = folder + "/" + name;
    // Close-on-exec: a program we start (a browser for a link) must not inherit the lock and keep it.
    Fd lock{::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (!lock)
        return std::make_unique<LocalInstanceClaim>();
    int locked;
    do
        locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno != EWOULDBLOCK)
            return std::make_unique<LocalInstanceClaim>();
        // Another copy runs: it takes over, and this one must not touch the accounts.
        if (!handOver(base + ".socket", arguments))
            std::fputs("Another copy of this program is running but did not answer.\n", stderr);
        return nullptr;
    }
    // The first: a socket left behind by a copy that crashed is replaced.
    const std::string socketPath = base + ".socket";
    ::unlink(socketPath.c_str());
    Fd listener{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    sockaddr_un address;
    if (!listener || !socketAddress(socketPath, address) ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 8) != 0)
        listener.reset();
    return std::make_unique<LocalInstanceClaim>(std::move(lock), std::move(listener), socketPath);
}

} // namespace zengine
