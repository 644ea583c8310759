#pragma once
// The host's side of the window channel: the application asks it to bring the window to the front.

#include "zendari/channels.h"
#include "zendari/engine.h"

#include <windows.h>

// "focus" restores the window if it is minimised and brings it to the foreground, flashing it when Windows
// refuses the switch; it succeeds with null either way. Any other method is not implemented.
void handleWindowCall(HWND window, const zengine::MethodCall& call, const zengine::Reply& reply);

// What "focus" does: restores the window if it is minimised and brings it to the foreground, flashing it
// when Windows refuses the switch.
void bringWindowForward(HWND window);
