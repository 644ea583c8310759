#pragma once
// Registers secure storage on its channel (zendari/channels.h): "read" {name} gives the text or null,
// "write" {name, value} stores it. Failures come back as errors.

#include "zendari/engine.h"

void registerSecureStoragePlugin(zengine::PluginRegistrar registrar);
