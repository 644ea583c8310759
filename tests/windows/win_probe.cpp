// Does to the program's top-level window what a user or Windows would, for the Wine tests of the packed
// program, and tells its state. The window is found by its title.
//   win_probe.exe state TITLE      prints "visible=1 iconic=0 foreground=1" ("none" when there is no window)
//   win_probe.exe minimize TITLE   minimises it, as the title bar's button does
//   win_probe.exe restore TITLE    restores it
//   win_probe.exe close TITLE      asks it to close, as the title bar's close button does
// Exits 0 when the window was found, 1 when it was not.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: win_probe state|minimize|restore|close TITLE\n", stderr);
        return 2;
    }
    const wchar_t* command = argv[1];
    const HWND window = FindWindowW(nullptr, argv[2]);
    if (!window) {
        std::puts("none");
        return 1;
    }
    if (std::wcscmp(command, L"state") == 0) {
        std::printf("visible=%d iconic=%d foreground=%d\n", IsWindowVisible(window) ? 1 : 0,
                    IsIconic(window) ? 1 : 0, GetForegroundWindow() == window ? 1 : 0);
    } else if (std::wcscmp(command, L"minimize") == 0) {
        // Sent as the title bar's button sends it, so the program sees what it would on Windows.
        SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (std::wcscmp(command, L"restore") == 0) {
        SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        SetForegroundWindow(window);
    } else if (std::wcscmp(command, L"close") == 0) {
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        std::fputs("unknown command\n", stderr);
        return 2;
    }
    return 0;
}
