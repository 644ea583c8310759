#pragma once
// "zendari/url_launcher": "launch" {url} opens a web address in the default browser and gives whether it did.

#include "zendari/engine.h"

void registerUrlLauncherPlugin(zengine::PluginRegistrar registrar);
