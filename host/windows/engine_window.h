#pragma once
// The program's main window: a Win32Window whose client area is the engine's view, with the plug-ins
// registered and the window channel served.

#include "win32_window.h"
#include "zendari/engine.h"

#include <memory>

class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(const zengine::EngineProject& project);
    ~EngineWindow() override;

protected:
    LRESULT handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool onWindowCreated() override;
    void onWindowDestroyed() override;

private:
    zengine::EngineProject _project;
    std::unique_ptr<zengine::ViewController> _engineView;
    std::unique_ptr<zengine::MethodChannel> _windowChannel;
};
