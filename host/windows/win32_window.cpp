#include "win32_window.h"

#include "resource.h"
#include "zendari/engine.h"

#include <dwmapi.h>
#include <utility>

namespace {

constexpr const wchar_t* kWindowClass = L"ZendariAuthWindow";
// Windows 10 20H1 and later; older SDKs lack the name.
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr int kMinimumWidth = 360;
constexpr int kMinimumHeight = 480;

int liveWindows = 0;
bool classRegistered = false;

void registerWindowClass(WNDPROC procedure) {
    if (classRegistered)
        return;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);
    classRegistered = true;
}

// Fails while a window of the class still exists (during its WM_DESTROY); the flag then stays, and the
// next close tries again.
void unregisterWindowClass() {
    if (UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr)))
        classRegistered = false;
}

// Lets Windows scale the caption and borders with the monitor's DPI where it can (Windows 10 1607 and
// later under per-monitor awareness version 1; version 2 does it anyway).
void enableNonClientDpiScaling(HWND window) {
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using Function = BOOL(WINAPI*)(HWND);
    if (auto enable = reinterpret_cast<Function>(
            reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
        enable(window);
    FreeLibrary(user32);
}

double scaleFor(unsigned dpi) {
    return dpi / 96.0;
}

} // namespace

Win32Window::Win32Window() {
    ++liveWindows;
}

Win32Window::~Win32Window() {
    --liveWindows;
    close();
}

bool Win32Window::open(const wchar_t* title, POINT origin, SIZE size) {
    close();
    registerWindowClass(windowProc);

    const HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    const double scale = scaleFor(zengine::dpiForMonitor(monitor));
    const HWND window = CreateWindowExW(0, kWindowClass, title, WS_OVERLAPPEDWINDOW, int(origin.x * scale),
                                        int(origin.y * scale), int(size.cx * scale), int(size.cy * scale),
                                        nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    applyTitleBarTheme();
    return onWindowCreated();
}

HWND Win32Window::findProgramWindow() {
    return FindWindowW(kWindowClass, nullptr);
}

bool Win32Window::reveal() {
    return ShowWindow(_windowHandle, SW_SHOWNORMAL);
}

void Win32Window::embedChild(HWND child) {
    _childHandle = child;
    RECT client;
    GetClientRect(_windowHandle, &client);
    SetParent(child, _windowHandle);
    MoveWindow(child, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
    SetFocus(child);
}

void Win32Window::close() {
    onWindowDestroyed();
    // Taken first: DestroyWindow sends WM_DESTROY, which comes back here.
    if (const HWND window = std::exchange(_windowHandle, nullptr))
        DestroyWindow(window);
    _childHandle = nullptr;
    if (liveWindows == 0 && classRegistered)
        unregisterWindowClass();
}

LRESULT CALLBACK Win32Window::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->_windowHandle = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) {
        // The last message: nothing may reach the object through this window any more.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (self)
        return self->handleWindowMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        _windowHandle = nullptr;
        close();
        if (_quitWhenClosed)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (_childHandle) {
            RECT client;
            GetClientRect(window, &client);
            MoveWindow(_childHandle, client.left, client.top, client.right - client.left,
                       client.bottom - client.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (_childHandle)
            SetFocus(_childHandle);
        return 0;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const double scale = scaleFor(zengine::dpiForWindow(window));
        info->ptMinTrackSize.x = LONG(kMinimumWidth * scale);
        info->ptMinTrackSize.y = LONG(kMinimumHeight * scale);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTitleBarTheme();
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

// The title bar follows the apps' light or dark setting; without the value it keeps the system's look.
void Win32Window::applyTitleBarTheme() {
    DWORD light = 1;
    DWORD size = sizeof(light);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0;
    DwmSetWindowAttribute(_windowHandle, kUseImmersiveDarkMode, &dark, sizeof(dark));
}
