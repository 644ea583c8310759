#include "secure_storage/helper_client.h"

#include "secure_storage/helper_protocol.h"
#include "zendari/channels.h"

#include <QProcess>
#include <QTimer>
#include <utility>

namespace {

namespace ch = zendari::channels::secureStorage;
namespace hp = helper_protocol;

zengine::MethodResult failure(const char* message) {
    return zengine::MethodResult::error(ch::errorCode, message);
}

// One request: its helper process, its time-out and its reply. It deletes itself once the helper has ended.
class HelperRun : public QObject {
public:
    HelperRun(QObject* parent, const SecureStorageHelperOptions& options, const QByteArray& request,
              zengine::Reply reply)
        : QObject(parent), _reply(std::move(reply)), _promptTimeout(options.promptTimeout),
          _process(new QProcess(this)), _timer(new QTimer(this)) {
        _process->setProgram(options.program);
        _process->setArguments(options.arguments);
        // The helper never writes a request or an answer there; the keychain library's warnings stay visible.
        _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _timer->setSingleShot(true);
        connect(_timer, &QTimer::timeout, this, [this] {
            finish(failure("Secure storage didn't answer in time"));
            _process->kill(); // then `finished` deletes this
        });
        connect(_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return; // the others end in `finished`
            finish(failure("The secure-storage helper could not start"));
            deleteLater();
        });
        connect(_process, &QProcess::readyReadStandardOutput, this, [this] { readAnswer(); });
        connect(_process, &QProcess::finished, this, [this] {
            readAnswer();
            finish(failure("The secure-storage helper ended without an answer"));
            deleteLater();
        });
        _timer->start(options.timeout);
        _process->start(QIODevice::ReadWrite);
        _process->write(request);
        _process->closeWriteChannel();
    }

    ~HelperRun() override {
        // The program is closing with this request still open: the helper goes, and the caller hears so.
        _process->disconnect(this);
        if (_process->state() != QProcess::NotRunning) {
            _process->kill();
            _process->waitForFinished(2000);
        }
        finish(failure("Secure storage was closed before it answered"));
    }

private:
    void readAnswer() {
        while (_reply && _process->canReadLine()) {
            const std::optional<hp::Line> line = hp::decode(_process->readLine().chopped(1));
            if (!line) {
                finish(failure("The secure-storage helper's answer was damaged"));
            } else if (line->word == hp::prompt && line->fields.isEmpty()) {
                _timer->start(_promptTimeout);
            } else if (line->word == hp::value && line->fields.size() == 1) {
                finish(zengine::MethodResult::success(line->fields[0].toStdString()));
            } else if (line->word == hp::none && line->fields.isEmpty()) {
                finish(zengine::MethodResult::success());
            } else if (line->word == hp::error && line->fields.size() == 1) {
                finish(zengine::MethodResult::error(ch::errorCode, line->fields[0].toStdString()));
            } else {
                finish(failure("The secure-storage helper's answer was damaged"));
            }
        }
    }

    // The first result is the reply; the time-out stays set, so a helper that doesn't end after answering
    // is killed all the same.
    void finish(zengine::MethodResult result) {
        if (!_reply)
            return;
        zengine::Reply reply = std::exchange(_reply, nullptr);
        reply(std::move(result));
    }

    zengine::Reply _reply;
    std::chrono::milliseconds _promptTimeout;
    QProcess* _process;
    QTimer* _timer;
};

} // namespace

SecureStorageHelper::SecureStorageHelper(SecureStorageHelperOptions options) : _options(std::move(options)) {}

SecureStorageHelper::~SecureStorageHelper() = default; // the runs are children: each answers and ends

void SecureStorageHelper::serve(const zengine::MethodCall& call, zengine::Reply reply) {
    const std::string* name = call.arguments.textAt(ch::nameKey);
    const std::string* value = call.arguments.textAt(ch::valueKey);
    QByteArray request;
    if (call.method == ch::read && name) {
        request = hp::encode(hp::read, {QByteArray::fromStdString(*name)});
    } else if (call.method == ch::write && name && value) {
        request =
            hp::encode(hp::write, {QByteArray::fromStdString(*name), QByteArray::fromStdString(*value)});
    } else if (call.method == ch::remove && name) {
        request = hp::encode(hp::remove, {QByteArray::fromStdString(*name)});
    } else if (call.method == ch::read || call.method == ch::write || call.method == ch::remove) {
        reply(zengine::MethodResult::error("arguments", "a name and, to write, a value are needed"));
        return;
    } else {
        reply(zengine::MethodResult::notImplemented());
        return;
    }
    new HelperRun(this, _options, request, std::move(reply));
}
