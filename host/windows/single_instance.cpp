#include "single_instance.h"

#include "win32_window.h"

#include <sddl.h>
#include <string>

namespace {

// How long a later start looks for the first copy's window: it may still be starting.
constexpr DWORD kWindowPatienceMs = 5000;
constexpr DWORD kRetryMs = 50;

// The user's SID as text: the mutex lives in the session's own namespace, and the SID keeps a program run
// as another user in the same session (runas) apart.
std::wstring userSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    std::wstring result;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size) {
        std::string buffer(size, '\0');
        if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            wchar_t* text = nullptr;
            if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
                result = text;
                LocalFree(text);
            }
        }
    }
    CloseHandle(token);
    return result;
}

} // namespace

SingleInstance::~SingleInstance() {
    if (_mutex)
        CloseHandle(_mutex);
}

bool SingleInstance::claim() {
    const std::wstring name = L"Local\\ZendariAuth-" + userSid();
    _mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!_mutex)
        return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(_mutex);
        _mutex = nullptr;
        return false;
    }
    return true;
}

UINT activationMessage() {
    static const UINT message = RegisterWindowMessageW(L"ZendariAuth.Activate");
    return message;
}

bool activateRunningCopy() {
    for (DWORD waited = 0;; waited += kRetryMs) {
        if (const HWND window = Win32Window::findProgramWindow()) {
            // This process was started by the user, so it may hand the foreground on; the running copy
            // then brings itself forward.
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            AllowSetForegroundWindow(process);
            return PostMessageW(window, activationMessage(), 0, 0);
        }
        if (waited >= kWindowPatienceMs)
            return false;
        Sleep(kRetryMs);
    }
}
