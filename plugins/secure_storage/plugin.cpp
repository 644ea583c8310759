#include "secure_storage/plugin.h"

#include "secure_storage/keychain_storage.h"

#include <QString>

namespace {

const std::string* stringArg(const zengine::Value& args, const char* key) {
    const auto* map = std::get_if<zengine::Map>(&args);
    if (!map)
        return nullptr;
    const auto it = map->find(key);
    return it == map->end() ? nullptr : std::get_if<std::string>(&it->second);
}

QCoro::Task<> serve(std::shared_ptr<KeychainSecureStorage> storage, zengine::MethodCall call,
                    zengine::Reply reply) {
    const std::string* name = stringArg(call.arguments, "name");
    if (!name) {
        reply(zengine::MethodResult::error("arguments", "a name is needed"));
        co_return;
    }
    try {
        if (call.method == "read") {
            const std::optional<QString> value = co_await storage->read(QString::fromStdString(*name));
            reply(zengine::MethodResult::success(value ? zengine::Value(value->toStdString())
                                                       : zengine::Value()));
        } else if (call.method == "write") {
            const std::string* value = stringArg(call.arguments, "value");
            if (!value) {
                reply(zengine::MethodResult::error("arguments", "a value is needed"));
                co_return;
            }
            co_await storage->write(QString::fromStdString(*name), QString::fromStdString(*value));
            reply(zengine::MethodResult::success());
        } else {
            reply(zengine::MethodResult::notImplemented());
        }
    } catch (const SecureStorageError& e) {
        reply(zengine::MethodResult::error("storage", e.what()));
    }
}

} // namespace

void registerSecureStoragePlugin(zengine::PluginRegistrar registrar) {
    auto storage = std::make_shared<KeychainSecureStorage>();
    registrar.messenger->setMethodHandler(kSecureStorageChannel,
                                          [storage](const zengine::MethodCall& call, zengine::Reply reply) {
                                              serve(storage, call, std::move(reply));
                                          });
}
