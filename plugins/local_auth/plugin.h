#pragma once
// The local-authentication channel (zendari/channels.h): "isAvailable" gives whether the user can be
// verified, "verify" {reason} asks the user to verify. On Windows through Windows Hello (plugin_windows.cpp);
// on Linux through polkit, where "isAvailable" gives whether polkit knows this program's unlock action and
// can reach the user for it (an authentication agent is running, or no password is needed) and "verify" asks
// polkit to authenticate the user for it. Any error counts as not available and not verified.

#include "zendari/engine.h"

void registerLocalAuthPlugin(zengine::PluginRegistrar registrar);

inline constexpr const char* kPolkitAction = "com.nimsey.zendariauth.unlock";
