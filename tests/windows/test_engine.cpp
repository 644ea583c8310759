// A stand-in for the engine on Windows, built as zendari_engine.dll beside ZendariAuth.exe so that the
// program's own code runs unchanged under test. It makes a plain child window as its view, reports a first
// frame when asked to redraw, serves channels through the standard codec, and writes what it sees to the
// file named by ZENDARI_TEST_LOG, one "key=value" line at a time. After the first frame it drives the window
// through a scenario (sizes, channel calls, the title bar) and then closes it.
//
// ZENDARI_TEST_ENGINE picks a variant: "fail" (no engine), "no-frame" (never draws), "refuse-foreground"
// (Windows refuses to switch the foreground window), "wait-for-another-start" (minimises the window and
// waits up to 20 seconds for another start of the program to bring it back).
//
// Calls that leave no trace under Wine (DwmSetWindowAttribute, FlashWindow, SetForegroundWindow,
// ShowWindow) are recorded by patching the program's import table when the engine is loaded.

#include "zendari/engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <shellscalingapi.h>
#include <sstream>
#include <string>
#include <utility>
#include <windows.h>

namespace {

// --- log ---------------------------------------------------------------------------------------------

void logLine(const std::string& line) {
    static FILE* file = [] {
        const char* path = std::getenv("ZENDARI_TEST_LOG");
        return path ? std::fopen(path, "ab") : nullptr;
    }();
    if (!file)
        return;
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fflush(file);
}

template <typename T> void logValue(const std::string& key, const T& value) {
    std::ostringstream out;
    out << key << '=' << value;
    logLine(out.str());
}

std::string mode() {
    const char* m = std::getenv("ZENDARI_TEST_ENGINE");
    return m ? m : "";
}

std::string describe(const zengine::Value& v) {
    if (v.isNull())
        return "null";
    if (const bool* b = std::get_if<bool>(&v))
        return *b ? "true" : "false";
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&v))
        return '"' + *s + '"';
    return "(compound)";
}

std::string describe(const zengine::MethodResult& r) {
    switch (r.kind) {
    case zengine::MethodResult::Kind::success:
        return "success:" + describe(r.value);
    case zengine::MethodResult::Kind::error:
        return "error:" + r.errorCode;
    case zengine::MethodResult::Kind::notImplemented:
        break;
    }
    return "notImplemented";
}

std::string rectText(const RECT& r) {
    std::ostringstream out;
    out << r.left << ',' << r.top << ',' << (r.right - r.left) << 'x' << (r.bottom - r.top);
    return out.str();
}

std::string narrow(const wchar_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 128 ? char(*text) : '?';
    return out;
}

// --- recording the program's calls --------------------------------------------------------------------

int flashes = 0;
int showCalls = 0;

HRESULT WINAPI recordDwmSetWindowAttribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
    std::ostringstream out;
    out << "dwm=" << attribute << ':';
    if (size == sizeof(BOOL))
        out << *static_cast<const BOOL*>(value);
    else
        out << "size" << size;
    logLine(out.str());
    return S_OK;
}

BOOL WINAPI recordSetForegroundWindow(HWND window) {
    if (mode() == "refuse-foreground") {
        logLine("foreground=refused");
        return FALSE;
    }
    logLine("foreground=granted");
    return SetForegroundWindow(window);
}

BOOL WINAPI recordFlashWindow(HWND window, BOOL invert) {
    ++flashes;
    logValue("flash.invert", invert);
    return FlashWindow(window, invert);
}

BOOL WINAPI recordShowWindow(HWND window, int command) {
    ++showCalls;
    logValue("show", command);
    return ShowWindow(window, command);
}

// Points the program's import of `function` from `dll` at `replacement`.
void patchImport(const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress)
        return;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name;
         ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0)
            continue;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0)
                continue;
            DWORD old = 0;
            VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
        }
    }
}

void installRecorders() {
    static bool done = false;
    if (std::exchange(done, true))
        return;
    patchImport("dwmapi.dll", "DwmSetWindowAttribute", reinterpret_cast<void*>(recordDwmSetWindowAttribute));
    patchImport("user32.dll", "SetForegroundWindow", reinterpret_cast<void*>(recordSetForegroundWindow));
    patchImport("user32.dll", "FlashWindow", reinterpret_cast<void*>(recordFlashWindow));
    patchImport("user32.dll", "ShowWindow", reinterpret_cast<void*>(recordShowWindow));
}

// --- what the program file carries ---------------------------------------------------------------------

void logResources() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::string block(size, '\0');
    if (size && GetFileVersionInfoW(path, 0, size, block.data())) {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
            std::ostringstream out;
            out << "version.file=" << HIWORD(fixed->dwFileVersionMS) << '.' << LOWORD(fixed->dwFileVersionMS)
                << '.' << HIWORD(fixed->dwFileVersionLS) << '.' << LOWORD(fixed->dwFileVersionLS);
            logLine(out.str());
        }
        for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                    L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
            const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
            wchar_t* value = nullptr;
            if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
                logLine("version." + narrow(name) + "=" + narrow(value));
        }
    }
    const HMODULE self = GetModuleHandleW(nullptr);
    if (const HRSRC manifest = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const char* text = static_cast<const char*>(LockResource(LoadResource(self, manifest)));
        std::string xml(text, SizeofResource(self, manifest));
        for (char& c : xml)
            if (c == '\n' || c == '\r')
                c = ' ';
        logLine("manifest=" + xml);
    }
    logValue("icon.group101", FindResourceW(self, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)) != nullptr);
}

// --- messenger ---------------------------------------------------------------------------------------

class TestMessenger : public zengine::Messenger {
public:
    void setMethodHandler(const std::string& channel, zengine::MethodHandler handler) override {
        if (handler)
            handlers[channel] = std::move(handler);
        else
            handlers.erase(channel);
    }

    // Through the codec both ways, as between the two sides of a real engine.
    void invokeMethod(const std::string& channel, const zengine::MethodCall& call,
                      zengine::Reply reply) override {
        const auto bytes = zengine::encodeValue(zengine::List{call.method, call.arguments});
        const auto decoded = zengine::decodeValue(bytes);
        const auto handler = handlers.find(channel);
        const auto* list = decoded ? std::get_if<zengine::List>(&*decoded) : nullptr;
        if (handler == handlers.end() || !list || list->size() != 2) {
            reply(zengine::MethodResult::notImplemented());
            return;
        }
        handler->second(zengine::MethodCall{std::get<std::string>((*list)[0]), (*list)[1]},
                        [reply](zengine::MethodResult r) {
                            const auto value = zengine::decodeValue(zengine::encodeValue(r.value));
                            r.value = value ? *value : zengine::Value{};
                            reply(r);
                        });
    }

    std::map<std::string, zengine::MethodHandler> handlers;
};

// --- view controller -----------------------------------------------------------------------------------

constexpr UINT kFrameMessage = WM_APP + 1;
constexpr UINT kStepMessage = WM_APP + 2;
// A top-level message this engine claims for itself, to show that the host offers messages to it first.
constexpr UINT kClaimedMessage = WM_APP + 0x55;
constexpr LRESULT kClaimedResult = 42;

class TestViewController;
TestViewController* current = nullptr;

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

class TestViewController : public zengine::ViewController {
public:
    TestViewController(int width, int height) {
        WNDCLASSW viewClass{};
        viewClass.lpfnWndProc = viewProc;
        viewClass.hInstance = GetModuleHandleW(nullptr);
        viewClass.lpszClassName = L"ZendariTestView";
        RegisterClassW(&viewClass);
        // Parked under a hidden window of its own until the host adopts it.
        _parking =
            CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        _view = CreateWindowExW(0, L"ZendariTestView", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                _parking, nullptr, GetModuleHandleW(nullptr), nullptr);
        current = this;
    }

    ~TestViewController() override {
        logValue("teardown.windowChannelReleased", messengerImpl.handlers.count("zendari/window") == 0);
        current = nullptr;
        DestroyWindow(_view);
        DestroyWindow(_parking);
    }

    void* viewWindow() const override { return _view; }

    std::optional<std::intptr_t> handleTopLevelWindowMessage(void*, unsigned message, std::uintptr_t,
                                                             std::intptr_t) override {
        if (message == kClaimedMessage)
            return kClaimedResult;
        return std::nullopt;
    }

    void forceRedraw() override { PostMessageW(_view, kFrameMessage, 0, 0); }
    void setNextFrameCallback(std::function<void()> callback) override { _nextFrame = std::move(callback); }
    void reloadSystemFonts() override { logLine("fonts.reloaded=1"); }

    zengine::PluginRegistrar registrar(const std::string& pluginName) override {
        logLine("registrar=" + pluginName);
        return {pluginName, &messengerImpl, _view};
    }
    zengine::Messenger& messenger() override { return messengerImpl; }

    void onFrame();
    void nextStep();
    void onTimer();

    TestMessenger messengerImpl;

private:
    HWND root() const { return GetAncestor(_view, GA_ROOT); }
    bool childFills() const;
    void call(const std::string& channel, const std::string& method, zengine::Value args,
              const std::string& key);
    void scenario();

    HWND _parking = nullptr;
    HWND _view = nullptr;
    std::function<void()> _nextFrame;
    std::deque<std::function<void()>> _steps;
    int _ticks = 0;
};

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (current && message == kFrameMessage) {
        current->onFrame();
        return 0;
    }
    if (current && message == kStepMessage) {
        current->nextStep();
        return 0;
    }
    if (current && message == WM_TIMER) {
        current->onTimer();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool TestViewController::childFills() const {
    RECT client, child;
    GetClientRect(root(), &client);
    GetWindowRect(_view, &child);
    MapWindowPoints(HWND_DESKTOP, root(), reinterpret_cast<POINT*>(&child), 2);
    return EqualRect(&client, &child);
}

void TestViewController::onFrame() {
    const HWND window = root();
    logValue("embedded", window != _view && GetParent(_view) == window);
    logValue("visibleBeforeFrame", bool(IsWindowVisible(window)));
    RECT outer;
    GetWindowRect(window, &outer);
    logLine("window=" + rectText(outer));
    logValue("dpi", zengine::dpiForWindow(window));
    logValue("childFills", childFills());
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    logLine("title=" + narrow(title));
    logValue("showCallsBeforeFrame", showCalls);
    if (mode() == "no-frame") {
        // A frame that never comes: the window must stay hidden. Closing still ends the program normally.
        logValue("visibleWithoutFrame", bool(IsWindowVisible(window)));
        PostMessageW(window, WM_CLOSE, 0, 0);
        return;
    }
    if (auto frame = std::exchange(_nextFrame, nullptr))
        frame();
    logValue("visibleAfterFrame", bool(IsWindowVisible(window)));
    if (mode() == "wait-for-another-start") {
        ShowWindow(window, SW_MINIMIZE);
        logValue("waiting", bool(IsIconic(window)));
        SetTimer(_view, 1, 100, nullptr);
        return;
    }
    scenario();
    PostMessageW(_view, kStepMessage, 0, 0);
}

// Waiting for another start of the program: it must bring this window back, within 20 seconds.
void TestViewController::onTimer() {
    const bool restored = !IsIconic(root());
    if (!restored && ++_ticks < 200)
        return;
    KillTimer(_view, 1);
    logValue("restoredByAnotherStart", restored);
    PostMessageW(root(), WM_CLOSE, 0, 0);
}

void TestViewController::nextStep() {
    if (_steps.empty())
        return;
    auto step = std::move(_steps.front());
    _steps.pop_front();
    step();
}

// Calls a method as the application would and logs the reply; the next step runs once the reply is in.
void TestViewController::call(const std::string& channel, const std::string& method, zengine::Value args,
                              const std::string& key) {
    const HWND view = _view;
    messengerImpl.invokeMethod(channel, {method, std::move(args)}, [key, view](zengine::MethodResult r) {
        logLine(key + "=" + describe(r));
        PostMessageW(view, kStepMessage, 0, 0);
    });
}

void TestViewController::scenario() {
    const auto then = [this](std::function<void()> f) {
        _steps.push_back([this, f] {
            f();
            PostMessageW(_view, kStepMessage, 0, 0);
        });
    };
    then([this] {
        MINMAXINFO info{};
        SendMessageW(root(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        logLine("minTrack=" + std::to_string(info.ptMinTrackSize.x) + "x" +
                std::to_string(info.ptMinTrackSize.y));
        SetWindowPos(root(), nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT r;
        GetWindowRect(root(), &r);
        logLine("shrunkTo=" + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
    });
    then([this] {
        SetWindowPos(root(), nullptr, 0, 0, 900, 1000, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        logValue("childFillsAfterResize", childFills());
    });
    then([this] {
        // Moved to a monitor of another DPI: Windows suggests a rectangle, and the window takes it.
        RECT suggested{100, 120, 100 + 700, 120 + 1000};
        SendMessageW(root(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        RECT r;
        GetWindowRect(root(), &r);
        logLine("afterDpiChange=" + rectText(r));
    });
    then([this] { logValue("claimedMessage", SendMessageW(root(), kClaimedMessage, 0, 0)); });
    then([this] { SendMessageW(root(), WM_FONTCHANGE, 0, 0); });
    then([this] {
        ShowWindow(root(), SW_MINIMIZE);
        logValue("iconicBeforeFocus", bool(IsIconic(root())));
    });
    _steps.push_back([this] { call("zendari/window", "focus", {}, "focus"); });
    then([this] {
        logValue("iconicAfterFocus", bool(IsIconic(root())));
        logValue("keyboardFocusOnView", GetFocus() == _view);
        logValue("flashes", flashes);
    });
    _steps.push_back([this] { call("zendari/window", "Focus", {}, "method.Focus"); });
    _steps.push_back([this] {
        call("zendari/window", "minimize", zengine::Map{{"x", 1}}, "method.minimize");
    });
    _steps.push_back([this] { call("zendari/local_auth", "isAvailable", {}, "localAuth.isAvailable"); });
    _steps.push_back([this] {
        call("zendari/local_auth", "verify", zengine::Map{{"reason", "Unlock Zendari Auth"}},
             "localAuth.verify");
    });
    then([this] {
        // The user switches apps between light and dark while the program runs.
        const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
        DWORD light = 0, size = sizeof(light);
        if (RegGetValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light,
                         &size) != ERROR_SUCCESS)
            return;
        const DWORD flipped = light ? 0 : 1;
        RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &flipped, sizeof(flipped));
        logLine("themeSwitched=1");
        SendMessageW(root(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
    });
    _steps.push_back([this] {
        logLine("closing=1");
        PostMessageW(root(), WM_CLOSE, 0, 0);
    });
}

} // namespace

namespace zengine {

std::unique_ptr<ViewController> createViewController(const EngineProject& project, int width, int height) {
    installRecorders();
    logResources();
    logLine("project.library=" + project.applicationLibraryPath);
    for (const std::string& argument : project.entrypointArguments) {
        std::ostringstream hex;
        for (unsigned char c : argument)
            hex << std::hex << (c < 16 ? "0" : "") << int(c);
        logLine("argument=" + hex.str());
    }
    logLine("view=" + std::to_string(width) + "x" + std::to_string(height));
    if (mode() == "fail") {
        logLine("engine=failed");
        return nullptr;
    }
    return std::make_unique<TestViewController>(width, height);
}

unsigned dpiForMonitor(void* monitor) {
    installRecorders();
    UINT x = 96, y = 96;
    if (FAILED(GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y)))
        return 96;
    return x;
}

unsigned dpiForWindow(void* window) {
    return GetDpiForWindow(static_cast<HWND>(window));
}

void resyncOutputStreams() {
    logLine("streams.resynced=1");
}

} // namespace zengine
