// "zendari/local_auth" on Windows, through Windows Hello's UserConsentVerifier: "isAvailable" gives whether a
// verifier is available, "verify" {reason} asks the user to verify with the reason shown, over the program's
// window. Any error counts as not available and not verified.
//
// Written against the Windows Runtime's binary interface, with the few interfaces it needs declared here:
// it builds with any Windows toolchain, without the C++/WinRT projection or the SDK's newer headers.

#include "local_auth/plugin.h"
#include "zendari/channels.h"

#include <inspectable.h>
#include <map>
#include <roapi.h>
#include <string>
#include <windows.h>
#include <winstring.h>

namespace {

// Windows.Security.Credentials.UI.UserConsentVerifierAvailability and UserConsentVerificationResult.
constexpr int kAvailable = 0;
constexpr int kVerified = 0;

// Windows.Foundation.IAsyncOperation<E> for a 32-bit enumeration E.
struct AsyncOperationOfEnum : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IUnknown** handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResults(int* results) = 0;
};

enum class AsyncStatus : int { started = 0, completed = 1, canceled = 2, error = 3 };

struct AsyncInfo : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) = 0;
    virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

struct UserConsentVerifierStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CheckAvailabilityAsync(AsyncOperationOfEnum** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestVerificationAsync(HSTRING message,
                                                               AsyncOperationOfEnum** operation) = 0;
};

// For desktop programs: the prompt is owned by the given window instead of a CoreWindow they don't have.
struct UserConsentVerifierInterop : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE RequestVerificationForWindowAsync(HWND window, HSTRING message,
                                                                        REFIID operationIid,
                                                                        void** operation) = 0;
};

constexpr IID kAsyncInfoIid = {0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kStaticsIid = {0xaf4f3f91, 0x564c, 0x4ddc, {0xb8, 0xb5, 0x97, 0x34, 0x47, 0x62, 0x7c, 0x65}};
constexpr IID kInteropIid = {0x39e050c3, 0x4e74, 0x441a, {0x8d, 0xc0, 0xb8, 0x11, 0x04, 0xdf, 0x94, 0x9c}};
// IAsyncOperation<UserConsentVerificationResult>, the parameterised interface's id.
constexpr IID kVerificationOperationIid = {
    0xfd596ffd, 0x2318, 0x558f, {0x9d, 0xbe, 0xd2, 0x1d, 0xf4, 0x37, 0x64, 0xa5}};

constexpr const wchar_t kVerifierClass[] = L"Windows.Security.Credentials.UI.UserConsentVerifier";
// How often a pending operation is looked at. Its answer comes on the window's thread, from the message
// loop, so nothing here needs a lock.
constexpr UINT kPollMilliseconds = 50;

template <typename T> void release(T*& p) {
    if (p)
        p->Release();
    p = nullptr;
}

HRESULT activationFactory(REFIID iid, void** factory) {
    HSTRING name = nullptr;
    HRESULT hr = WindowsCreateString(kVerifierClass, UINT32(wcslen(kVerifierClass)), &name);
    if (FAILED(hr))
        return hr;
    hr = RoGetActivationFactory(name, iid, factory);
    WindowsDeleteString(name);
    return hr;
}

std::wstring toUtf16(const std::string& utf8) {
    if (utf8.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(std::size_t(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), size);
    return text;
}

// Pending operations by the id of the timer that watches them.
using Done = std::function<void(bool ok, int result)>;
struct Pending {
    AsyncOperationOfEnum* operation;
    Done done;
};
std::map<UINT_PTR, Pending>& pending() {
    static std::map<UINT_PTR, Pending> map;
    return map;
}

void CALLBACK poll(HWND, UINT, UINT_PTR timer, DWORD) {
    const auto it = pending().find(timer);
    if (it == pending().end()) {
        KillTimer(nullptr, timer);
        return;
    }
    AsyncInfo* info = nullptr;
    AsyncStatus status = AsyncStatus::error;
    if (SUCCEEDED(it->second.operation->QueryInterface(kAsyncInfoIid, reinterpret_cast<void**>(&info))))
        info->get_Status(&status);
    if (status == AsyncStatus::started) {
        release(info);
        return;
    }
    int result = -1;
    const bool ok = status == AsyncStatus::completed && SUCCEEDED(it->second.operation->GetResults(&result));
    if (info)
        info->Close();
    release(info);
    Pending done = std::move(it->second);
    pending().erase(it);
    KillTimer(nullptr, timer);
    release(done.operation);
    done.done(ok, result);
}

// Watches the operation (taking its reference) and calls `done` once it has finished.
void whenFinished(AsyncOperationOfEnum* operation, Done done) {
    const UINT_PTR timer = SetTimer(nullptr, 0, kPollMilliseconds, poll);
    if (!timer) {
        release(operation);
        done(false, -1);
        return;
    }
    pending()[timer] = Pending{operation, std::move(done)};
}

void checkAvailability(const zengine::Reply& reply) {
    UserConsentVerifierStatics* statics = nullptr;
    AsyncOperationOfEnum* operation = nullptr;
    if (FAILED(activationFactory(kStaticsIid, reinterpret_cast<void**>(&statics))) ||
        FAILED(statics->CheckAvailabilityAsync(&operation)) || !operation) {
        release(statics);
        reply(zengine::MethodResult::success(false));
        return;
    }
    release(statics);
    whenFinished(operation, [reply](bool ok, int availability) {
        reply(zengine::MethodResult::success(ok && availability == kAvailable));
    });
}

void verify(HWND owner, const std::string& reason, const zengine::Reply& reply) {
    const std::wstring text = toUtf16(reason);
    HSTRING message = nullptr;
    if (FAILED(WindowsCreateString(text.c_str(), UINT32(text.size()), &message))) {
        reply(zengine::MethodResult::success(false));
        return;
    }
    AsyncOperationOfEnum* operation = nullptr;
    UserConsentVerifierInterop* interop = nullptr;
    if (owner && SUCCEEDED(activationFactory(kInteropIid, reinterpret_cast<void**>(&interop)))) {
        if (FAILED(interop->RequestVerificationForWindowAsync(owner, message, kVerificationOperationIid,
                                                              reinterpret_cast<void**>(&operation))))
            operation = nullptr;
        release(interop);
    } else {
        UserConsentVerifierStatics* statics = nullptr;
        if (SUCCEEDED(activationFactory(kStaticsIid, reinterpret_cast<void**>(&statics))) &&
            FAILED(statics->RequestVerificationAsync(message, &operation)))
            operation = nullptr;
        release(statics);
    }
    WindowsDeleteString(message);
    if (!operation) {
        reply(zengine::MethodResult::success(false));
        return;
    }
    whenFinished(operation, [reply](bool ok, int result) {
        reply(zengine::MethodResult::success(ok && result == kVerified));
    });
}

} // namespace

void registerLocalAuthPlugin(zengine::PluginRegistrar registrar) {
    const auto view = static_cast<HWND>(registrar.view);
    registrar.messenger->setMethodHandler(
        zendari::channels::localAuth::name, [view](const zengine::MethodCall& call, zengine::Reply reply) {
            if (call.method == zendari::channels::localAuth::isAvailable) {
                checkAvailability(reply);
            } else if (call.method == zendari::channels::localAuth::verify) {
                const std::string* reason = call.arguments.textAt(zendari::channels::localAuth::reasonKey);
                // The prompt belongs to the program's window, which holds the view by the time anyone asks.
                const HWND owner = view ? GetAncestor(view, GA_ROOT) : nullptr;
                verify(owner, reason ? *reason : std::string(), reply);
            } else {
                reply(zengine::MethodResult::notImplemented());
            }
        });
}
