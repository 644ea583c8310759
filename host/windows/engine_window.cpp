#include "engine_window.h"

#include "local_auth/plugin.h"
#include "secure_storage/plugin.h"
#include "share/plugin.h"
#include "single_instance.h"
#include "url_launcher/plugin.h"
#include "window_channel.h"

EngineWindow::EngineWindow(const zengine::EngineProject& project) : _project(project) {}

EngineWindow::~EngineWindow() {
    _windowChannel.reset();
    _engineView.reset();
}

bool EngineWindow::onWindowCreated() {
    if (!Win32Window::onWindowCreated())
        return false;
    RECT client;
    GetClientRect(handle(), &client);
    _engineView =
        zengine::createViewController(_project, client.right - client.left, client.bottom - client.top);
    if (!_engineView || !_engineView->viewWindow())
        return false;

    registerSecureStoragePlugin(_engineView->registrar("SecureStoragePlugin"));
    registerLocalAuthPlugin(_engineView->registrar("LocalAuthPlugin"));
    registerSharePlugin(_engineView->registrar("SharePlugin"));
    registerUrlLauncherPlugin(_engineView->registrar("UrlLauncherPlugin"));

    _windowChannel =
        std::make_unique<zengine::MethodChannel>(_engineView->messenger(), zendari::channels::window::name);
    _windowChannel->setMethodCallHandler([this](const zengine::MethodCall& call, zengine::Reply reply) {
        handleWindowCall(handle(), call, reply);
    });

    embedChild(static_cast<HWND>(_engineView->viewWindow()));
    // Hidden until the engine has drawn its first frame, so no empty window ever shows.
    _engineView->setNextFrameCallback([this] { reveal(); });
    _engineView->forceRedraw();
    return true;
}

void EngineWindow::onWindowDestroyed() {
    _windowChannel.reset();
    _engineView.reset();
    Win32Window::onWindowDestroyed();
}

LRESULT EngineWindow::handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (_engineView) {
        if (const std::optional<std::intptr_t> result =
                _engineView->handleTopLevelWindowMessage(window, message, wparam, lparam))
            return LRESULT(*result);
    }
    if (message == WM_FONTCHANGE && _engineView)
        _engineView->reloadSystemFonts();
    // Another start of the program by this user: it ended, and this window comes forward instead. A window
    // not shown yet (no first frame) will come up in front anyway.
    if (message == activationMessage()) {
        if (IsWindowVisible(window))
            bringWindowForward(window);
        return 0;
    }
    return Win32Window::handleWindowMessage(window, message, wparam, lparam);
}
