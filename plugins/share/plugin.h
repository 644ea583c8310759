#pragma once
// "zendari/share": "shareText" {text} puts the text on the clipboard, the desktop's nearest thing to a share
// sheet. Registered for completeness; the application does not call it.

#include "zendari/engine.h"

void registerSharePlugin(zengine::PluginRegistrar registrar);
