#include "window_channel.h"

void handleWindowCall(HWND window, const zengine::MethodCall& call, const zengine::Reply& reply) {
    if (call.method != zendari::channels::window::focus) {
        reply(zengine::MethodResult::notImplemented());
        return;
    }
    bringWindowForward(window);
    reply(zengine::MethodResult::success());
}

void bringWindowForward(HWND window) {
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    // Windows may refuse to hand the foreground to a program the user is not using; the taskbar entry
    // and caption then flash instead.
    if (!SetForegroundWindow(window))
        FlashWindow(window, TRUE);
}
