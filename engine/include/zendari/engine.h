#pragma once
// The engine layer as the host program sees it: start an engine from an engine project, make its view,
// register plug-ins and talk over method channels. No Qt types appear here, so a host stays free of Qt.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The engine is a shared library that exports only what carries this mark: a DLL on Windows, and on Linux
// a library built with hidden symbols, so that a missing mark fails the Linux link as it would on Windows.
#if defined(_WIN32)
#if defined(ZENGINE_BUILDING)
#define ZENGINE_API __declspec(dllexport)
#else
#define ZENGINE_API __declspec(dllimport)
#endif
#else
#define ZENGINE_API __attribute__((visibility("default")))
#endif

namespace zengine {

// What the standard method codec carries: null, booleans, integers, texts, lists and maps.
struct Value;
using List = std::vector<Value>;
using Map = std::map<std::string, Value>;
struct Value : std::variant<std::monostate, bool, std::int64_t, std::string, List, Map> {
    using variant::variant;
    Value(const char* text) : variant(std::string(text)) {}
    Value(int number) : variant(std::int64_t(number)) {}
    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
    // The text under `key` when this is a map holding one there; null otherwise.
    const std::string* textAt(const std::string& key) const {
        const auto* map = std::get_if<Map>(this);
        const auto it = map ? map->find(key) : Map::const_iterator{};
        return map && it != map->end() ? std::get_if<std::string>(&it->second) : nullptr;
    }
};

// Encoded method calls and replies, as they cross a channel.
ZENGINE_API std::vector<std::uint8_t> encodeValue(const Value& value);
ZENGINE_API std::optional<Value> decodeValue(const std::vector<std::uint8_t>& bytes);

struct MethodCall {
    std::string method;
    Value arguments;
};

// Success with a value, an error with a code and a message, or empty: the method is not implemented.
struct MethodResult {
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::notImplemented;
    Value value;
    std::string errorCode;
    std::string errorMessage;

    static MethodResult success(Value v = {}) { return {Kind::success, std::move(v), {}, {}}; }
    static MethodResult error(std::string code, std::string message) {
        return {Kind::error, {}, std::move(code), std::move(message)};
    }
    static MethodResult notImplemented() { return {}; }
};

using Reply = std::function<void(MethodResult)>;
using MethodHandler = std::function<void(const MethodCall&, Reply)>;

// Method channels by name. Calls go through the standard codec; a call that does not decode, or a
// channel without a handler, is answered with the empty reply. Replies may come later, from the event loop.
class Messenger {
public:
    virtual ~Messenger() = default;
    virtual void setMethodHandler(const std::string& channel, MethodHandler handler) = 0;
    virtual void invokeMethod(const std::string& channel, const MethodCall& call, Reply reply) = 0;
};

// One named channel on a messenger, owned by whoever serves it: the handler stays installed until the
// channel is released.
class MethodChannel {
public:
    MethodChannel(Messenger& messenger, std::string name) : _messenger(messenger), _name(std::move(name)) {}
    ~MethodChannel() { _messenger.setMethodHandler(_name, nullptr); }
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const std::string& name() const { return _name; }
    void setMethodCallHandler(MethodHandler handler) {
        _messenger.setMethodHandler(_name, std::move(handler));
    }
    void invokeMethod(const MethodCall& call, Reply reply) {
        _messenger.invokeMethod(_name, call, std::move(reply));
    }

private:
    Messenger& _messenger;
    std::string _name;
};

struct PluginRegistrar {
    std::string name;
    Messenger* messenger;
    // The engine's view as a native window (an HWND on Windows), for plug-ins that show system dialogs
    // over the program's window; none on Linux.
    void* view = nullptr;
};

struct EngineProject {
    std::string applicationLibraryPath;
    std::vector<std::string> entrypointArguments; // UTF-8
};

enum class Lifecycle { resumed, inactive, hidden };

#ifndef _WIN32

// The engine's view: a top-level window on Linux.
class View {
public:
    virtual ~View() = default;
    virtual void setTitle(const std::string& utf8) = 0;
    virtual void setPosition(int x, int y) = 0;             // logical pixels
    virtual void setMinimumSize(int width, int height) = 0; // logical pixels
    virtual void show() = 0;
    virtual bool isMinimized() const = 0;
    virtual void showNormal() = 0;
    // Raises and activates the window; false when the window system refused.
    virtual bool activate() = 0;
    virtual void requestAttention() = 0;
    // Lays out and renders the content; the first time, that is the first frame.
    virtual void forceRedraw() = 0;
    // Called once, after the next frame has been drawn.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
    // Called when the user closed the window.
    virtual void setClosedCallback(std::function<void()> callback) = 0;
};

// One running program per user: two processes on one accounts file would each overwrite the other's saves.
// The first start holds the claim for the life of the process; a later start asks it to come forward and
// hands it its command-line arguments.
class InstanceClaim {
public:
    virtual ~InstanceClaim() = default;
    // Runs `handler` on the engine's event loop each time a later start asks for this process, with that
    // start's arguments. Call it once the engine exists.
    virtual void setActivationHandler(std::function<void(std::vector<std::string> arguments)> handler) = 0;
};

// Claims the program named `name` (a short file name, one per user and data folder) before the engine
// starts. Nothing when another process of this user holds it: that one has been handed `arguments` and
// asked to come forward, and the caller ends. Where the claim can't be made at all (no private folder for
// it), the program runs unguarded rather than not at all.
ZENGINE_API std::unique_ptr<InstanceClaim> claimInstance(const std::string& name,
                                                         const std::vector<std::string>& arguments = {});

class Engine {
public:
    virtual ~Engine() = default;

    // Starts Qt and loads the application library; its entry point runs as the first task of the event
    // loop, after the host's set-up. Nothing when the library can't be loaded.
    ZENGINE_API static std::unique_ptr<Engine> create(const EngineProject& project, int& argc, char** argv);

    virtual View* createView(int width, int height) = 0;
    virtual PluginRegistrar registrar(const std::string& pluginName) = 0;
    virtual Messenger& messenger() = 0;
    // Runs the event loop until the view is closed; gives the loop's exit code.
    virtual int run() = 0;
};

#else // _WIN32

// On Windows the host program owns the top-level window and the message loop. The engine's view is a child
// window that the host embeds in its client area, and the host offers every top-level window message to the
// view first. A view controller owns the engine and its view: releasing it ends both.
class ViewController {
public:
    virtual ~ViewController() = default;

    // The view's window (an HWND), which the host makes its child.
    virtual void* viewWindow() const = 0;
    // A message of the host's top-level window; the result when the view handled it, nothing otherwise.
    virtual std::optional<std::intptr_t> handleTopLevelWindowMessage(void* window, unsigned message,
                                                                     std::uintptr_t wparam,
                                                                     std::intptr_t lparam) = 0;
    // Lays out and renders the content; the first time, that is the first frame.
    virtual void forceRedraw() = 0;
    // Called once, on the host's thread, after the next frame has been drawn.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
    virtual void reloadSystemFonts() = 0;
    virtual PluginRegistrar registrar(const std::string& pluginName) = 0;
    virtual Messenger& messenger() = 0;
};

// Starts the engine from the project and makes its view of the given size in physical pixels; nothing when
// either can't be made. The application's entry point runs from the host's message loop, after the host's
// set-up has returned.
ZENGINE_API std::unique_ptr<ViewController> createViewController(const EngineProject& project, int width,
                                                                 int height);
// Dots per inch of a monitor (an HMONITOR) and of a window (an HWND), as the engine scales for them.
ZENGINE_API unsigned dpiForMonitor(void* monitor);
ZENGINE_API unsigned dpiForWindow(void* window);
// After the host has given the process a console: the engine's output streams follow the new descriptors.
ZENGINE_API void resyncOutputStreams();

#endif // _WIN32

} // namespace zengine
