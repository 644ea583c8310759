#pragma once
// "zendari/local_auth" on Linux, through polkit: "isAvailable" gives whether polkit answers and knows this
// program's unlock action; "verify" {reason} asks polkit to authenticate the user for it. Any error counts
// as not verified.

#include "zendari/engine.h"

void registerLocalAuthPlugin(zengine::PluginRegistrar registrar);

inline constexpr const char* kLocalAuthChannel = "zendari/local_auth";
inline constexpr const char* kPolkitAction = "com.nimsey.zendariauth.unlock";
