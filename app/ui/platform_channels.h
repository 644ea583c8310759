#pragma once
// The platform services the app reaches over the engine's channels: secure storage and user verification
// (plug-ins), and the host's window and launch channels.

#include "core/secure_storage.h"
#include "core/user_verifier.h"
#include "zendari/engine.h"

#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace zendari {

// Calls a method and waits for the reply.
QCoro::Task<zengine::MethodResult> invokeChannel(zengine::Messenger& messenger, std::string channel,
                                                 zengine::MethodCall call);

class ChannelSecureStorage : public SecureStorage {
public:
    explicit ChannelSecureStorage(zengine::Messenger& messenger) : _messenger(messenger) {}
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString value) override;
    QCoro::Task<> remove(QString name) override;

private:
    zengine::Messenger& _messenger;
};

class ChannelUserVerifier : public UserVerifier {
public:
    explicit ChannelUserVerifier(zengine::Messenger& messenger) : _messenger(messenger) {}
    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<bool> verify(QString reason) override;

private:
    zengine::Messenger& _messenger;
};

// The host answered "focus" with an error: the window did not come forward. Carries the host's error code.
class WindowFocusError : public std::runtime_error {
public:
    explicit WindowFocusError(const std::string& code)
        : std::runtime_error("The host could not bring the window forward: " + code) {}
};

// Asks the host to restore and raise the window. A host without the channel (the empty reply) makes this a
// no-op; an error reply is thrown as WindowFocusError.
QCoro::Task<> bringToFront(zengine::Messenger& messenger);

// Opens a web address in the default browser through the URL-launcher plug-in. Whether it opened is not
// reported: the caller has nothing to do about it.
QCoro::Task<> launchUrl(zengine::Messenger& messenger, QString url);

// The setup links among a command line's arguments: those of the otpauth and otpauth-migration schemes,
// the scheme's name in any case. The rest of a command line is not the application's business.
QStringList setupLinksAmong(const std::vector<std::string>& arguments);

// Serves the host's launch channel: the setup links among the arguments a later start of the program was
// given go to `open`, which runs on the event loop.
void serveLaunchChannel(zengine::Messenger& messenger, std::function<void(const QStringList& links)> open);

} // namespace zendari
