#pragma once
// A top-level Win32 window that opens at a size given at 96 DPI and scaled for its monitor, keeps a minimum
// size, follows the system's light or dark setting in its title bar, and hosts one child window that fills
// its client area.

#include <windows.h>

class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden, with origin and size in logical pixels (96 DPI). False when no window came.
    bool open(const wchar_t* title, POINT origin, SIZE size);
    // Shows the window; gives whether it was visible before.
    bool reveal();
    // Makes `child` the window that fills the client area.
    void embedChild(HWND child);
    // Destroys the window.
    void close();
    void setQuitWhenClosed(bool quit) { _quitWhenClosed = quit; }
    HWND handle() const { return _windowHandle; }
    // A window of this program made by another process of this user's session, if there is one.
    static HWND findProgramWindow();

protected:
    virtual LRESULT handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // After the window is created; false makes `open` fail.
    virtual bool onWindowCreated() { return true; }
    // When the window is being destroyed.
    virtual void onWindowDestroyed() {}

    HWND childHandle() const { return _childHandle; }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void applyTitleBarTheme();

    bool _quitWhenClosed = false;
    HWND _windowHandle = nullptr;
    HWND _childHandle = nullptr;
};
