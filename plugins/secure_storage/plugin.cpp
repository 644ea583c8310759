/*
 * Answers the secure-storage channel's method calls. On Linux each call is handed to a shared
 * helper object; elsewhere the serve() coroutine checks the arguments, awaits the keychain and
 * replies with a result or an error. The handler set at registration owns the shared object, so it
 * lives as long as the handler does.
 */
#include "secure_storage/plugin.h"

#include "zendari/channels.h"

#include <QtGlobal>
#ifdef Q_OS_LINUX
#include "secure_storage/helper_client.h"

#include <QCoreApplication>
#include <memory>
#else
#include "secure_storage/keychain_storage.h"

#include <QString>
#include <memory>
#endif

namespace {

namespace ch = zendari::channels::secureStorage;

#ifndef Q_OS_LINUX

// The parameters are taken by value on purpose: the handler returns at the first suspension, and
// references to its call or storage could dangle by the time the keychain answers.
QCoro::Task<> serve(std::shared_ptr<KeychainSecureStorage> storage, zengine::MethodCall call,
                    zengine::Reply reply) {
    // Points into the coroutine's own copy of the call, so it stays valid across each co_await.
    // The name is checked before the method, so an unknown method without a name gets the
    // "arguments" error, not notImplemented.
    const std::string* name = call.arguments.textAt(ch::nameKey);
    if (!name) {
        reply(zengine::MethodResult::error("arguments", "a name is needed"));
        co_return;
    }
    try {
        if (call.method == ch::read) {
            const std::optional<QString> value = co_await storage->read(QString::fromStdString(*name));
            // A missing entry becomes an empty Value, while a stored empty text stays a string, so
            // the caller can tell them apart.
            reply(zengine::MethodResult::success(value ? zengine::Value(value->toStdString())
                                                       : zengine::Value()));
        } else if (call.method == ch::write) {
            const std::string* value = call.arguments.textAt(ch::valueKey);
            if (!value) {
                reply(zengine::MethodResult::error("arguments", "a value is needed"));
                co_return;
            }
            co_await storage->write(QString::fromStdString(*name), QString::fromStdString(*value));
            reply(zengine::MethodResult::success());
        } else if (call.method == ch::remove) {
            co_await storage->remove(QString::fromStdString(*name));
            reply(zengine::MethodResult::success());
        } else {
            reply(zengine::MethodResult::notImplemented());
        }
    } catch (const KeychainError& e) {
        reply(zengine::MethodResult::error(ch::errorCode, e.what()));
    }
}

#endif

} // namespace

void registerSecureStoragePlugin(zengine::PluginRegistrar registrar) {
#ifdef Q_OS_LINUX
    // Each request runs the helper beside the program (helper_client.h); Windows' Credential Manager costs
    // the program little, so there the keychain is asked in process.
    auto helper = std::make_shared<SecureStorageHelper>(SecureStorageHelperOptions{
        QCoreApplication::applicationDirPath() + QStringLiteral("/zendari-secure-storage"), {}});
    registrar.messenger->setMethodHandler(ch::name,
                                          [helper](const zengine::MethodCall& call, zengine::Reply reply) {
                                              helper->serve(call, std::move(reply));
                                          });
#else
    auto storage = std::make_shared<KeychainSecureStorage>();
    registrar.messenger->setMethodHandler(ch::name,
                                          [storage](const zengine::MethodCall& call, zengine::Reply reply) {
                                              // The returned task is dropped: a QCoro task starts
                                              // at once and runs on without its handle.
                                              serve(storage, call, std::move(reply));
                                          });
#endif
}
