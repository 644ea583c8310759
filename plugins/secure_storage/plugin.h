#pragma once
// Registers secure storage on the channel "zendari/secure_storage": "read" {name} gives the text or null,
// "write" {name, value} stores it. Failures come back as errors with code "storage".

#include "zendari/engine.h"

void registerSecureStoragePlugin(zengine::PluginRegistrar registrar);

inline constexpr const char* kSecureStorageChannel = "zendari/secure_storage";
