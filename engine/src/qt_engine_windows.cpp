// The engine on Windows: Qt runs inside the host program's message loop, its view is a child window that the
// host embeds, and lifecycle and light/dark come from the host's top-level window messages and the
// "AppsUseLightTheme" setting.

#ifdef _WIN32

#include "qt_messenger.h"
#include "zendari/app_api.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLibrary>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cwchar>
#include <iostream>
#include <shellscalingapi.h>
#include <windows.h>

namespace zengine {
namespace {

// Apps use the dark theme exactly when the value is 0; without it, light.
bool appsUseDarkTheme() {
    DWORD light = 1;
    DWORD size = sizeof(light);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
        return false;
    return light == 0;
}

// Lifecycle and light/dark from the messages of the host's top-level window.
class WindowsPlatform : public Platform {
public:
    explicit WindowsPlatform(QObject* parent) : Platform(parent), _dark(appsUseDarkTheme()) {}
    bool isDark() const override { return _dark; }

    // Called from the host's window procedure, outside any Qt event. What the application does in answer
    // (closing a screen with deleteLater among it) must run as a Qt event: Qt deletes an object whose
    // deletion was asked for outside every event only from a Qt event loop, and on Windows none runs, so
    // such a screen would stay alive with its timers. The notifications are therefore posted, and reach
    // the application a moment later, in order, from the host's message loop.
    void onTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
        case WM_SIZE:
            if (wparam == SIZE_MINIMIZED)
                _set(Lifecycle::hidden);
            else if (wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED)
                _set(GetActiveWindow() == window ? Lifecycle::resumed : Lifecycle::inactive);
            break;
        case WM_SHOWWINDOW:
            _set(wparam ? Lifecycle::resumed : Lifecycle::hidden);
            break;
        case WM_ACTIVATE:
            if (LOWORD(wparam) == WA_INACTIVE)
                _set(IsIconic(window) || !IsWindowVisible(window) ? Lifecycle::hidden : Lifecycle::inactive);
            else
                _set(Lifecycle::resumed);
            break;
        case WM_SETTINGCHANGE:
            if (lparam && std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0) {
                const bool dark = appsUseDarkTheme();
                if (dark != _dark) {
                    _dark = dark;
                    QMetaObject::invokeMethod(
                        this, [this, dark] { Q_EMIT brightnessChanged(dark); }, Qt::QueuedConnection);
                }
            }
            break;
        default:
            break;
        }
    }

private:
    void _set(Lifecycle state) {
        if (state == _state)
            return;
        _state = state;
        QMetaObject::invokeMethod(
            this, [this, state] { Q_EMIT lifecycleChanged(state); }, Qt::QueuedConnection);
    }

    bool _dark;
    Lifecycle _state = Lifecycle::hidden;
};

// The host's window once the host has made `view` its child, else none. Not GetParent: the view was made as
// a top-level window, and until Qt is told of its new parent it has no WS_CHILD style, so GetParent gives its
// owner (none) rather than the window it now lives in.
HWND hostOf(HWND view) {
    const HWND parent = GetAncestor(view, GA_PARENT);
    return parent && parent != GetDesktopWindow() ? parent : nullptr;
}

// The engine's view. Closing it (the application does, once it no longer objects) closes the host's window,
// which then asks the application again through WM_CLOSE, and this time goes ahead.
class ViewWidget : public QWidget {
public:
    ViewWidget() : QWidget(nullptr, Qt::FramelessWindowHint) {}
    bool hostClosing = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (hostClosing)
            return QWidget::closeEvent(event);
        event->ignore(); // the host's window goes, and the view with it
        if (const HWND host = hostOf(reinterpret_cast<HWND>(winId())))
            PostMessageW(host, WM_CLOSE, 0, 0);
    }
};

// QApplication keeps references to these for its whole life.
int qtArgc = 1;
char qtProgram[] = "ZendariAuth";
char* qtArgv[] = {qtProgram, nullptr};

class QtViewController : public ViewController {
public:
    QtViewController(const EngineProject& project, int width, int height) : _project(project) {
        _app = std::make_unique<QApplication>(qtArgc, qtArgv);
        // The host runs the message loop; closing the window ends it, not Qt.
        QApplication::setQuitOnLastWindowClosed(false);
        _platform = new WindowsPlatform(_app.get());
        _view = new ViewWidget;
        _view->setAttribute(Qt::WA_NativeWindow);
        _view->resize(width, height);
        _content = new QWidget(_view);
        _content->setObjectName(QStringLiteral("engineContent"));
        auto* layout = new QVBoxLayout(_view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(_content);
        (void)_view->winId();
    }

    ~QtViewController() override {
        _context.reset();
        delete _view.data();
        _app.reset();
    }

    bool load() {
        // Paths of the project are relative to the program's folder.
        const QDir programDir(QCoreApplication::applicationDirPath());
        _library.setFileName(
            programDir.absoluteFilePath(QString::fromStdString(_project.applicationLibraryPath)));
        if (!_library.load())
            return false;
        _entry = reinterpret_cast<AppEntry>(_library.resolve(kAppEntrySymbol));
        if (!_entry)
            return false;
        // The first task of the loop, after the host has registered its plug-ins and channel.
        QTimer::singleShot(0, _app.get(), [this] {
            _context = std::make_unique<AppContext>(
                AppContext{_content, &_messenger, _platform, _project.entrypointArguments});
            _entry(_context.get());
        });
        return true;
    }

    void* viewWindow() const override { return _view ? reinterpret_cast<void*>(_view->winId()) : nullptr; }

    std::optional<std::intptr_t> handleTopLevelWindowMessage(void* window, unsigned message,
                                                             std::uintptr_t wparam,
                                                             std::intptr_t lparam) override {
        _platform->onTopLevelMessage(static_cast<HWND>(window), message, WPARAM(wparam), LPARAM(lparam));
        if (message == WM_CLOSE && _view) {
            // The application may keep the window open (to ask about changes that aren't saved): it is
            // offered the close as Qt offers one to a top-level window, and may refuse it.
            QCloseEvent close;
            _view->hostClosing = true;
            QCoreApplication::sendEvent(_view, &close);
            if (_view)
                _view->hostClosing = false;
            if (!close.isAccepted())
                return 0;
        }
        return std::nullopt; // the host's own handling goes on
    }

    void forceRedraw() override {
        QTimer::singleShot(0, _view, [this] {
            _adopt();
            // The content is laid out and rendered once while the host's window is still hidden: that is
            // the first frame, and the window shows complete content the moment it appears.
            _view->ensurePolished();
            if (QLayout* l = _view->layout())
                l->activate();
            (void)_view->grab();
            _view->update();
            if (auto callback = std::exchange(_nextFrame, nullptr))
                callback();
        });
    }

    void setNextFrameCallback(std::function<void()> callback) override { _nextFrame = std::move(callback); }

    void reloadSystemFonts() override {
        QApplication::setFont(QGuiApplication::font());
        QCoreApplication::postEvent(_app.get(), new QEvent(QEvent::ApplicationFontChange));
    }

    PluginRegistrar registrar(const std::string& pluginName) override {
        return {pluginName, &_messenger, viewWindow()};
    }
    Messenger& messenger() override { return _messenger; }

private:
    // Once the host has made the view its child, Qt is told, so that it treats the view as a child window.
    void _adopt() {
        const HWND view = reinterpret_cast<HWND>(_view->winId());
        const HWND host = hostOf(view);
        if (!host || _host)
            return;
        _host = QWindow::fromWinId(WId(host));
        _view->windowHandle()->setParent(_host);
        RECT client;
        GetClientRect(host, &client);
        MoveWindow(view, 0, 0, client.right, client.bottom, TRUE);
        _view->show();
    }

    EngineProject _project;
    std::unique_ptr<QApplication> _app;
    WindowsPlatform* _platform = nullptr;
    QtMessenger _messenger;
    QPointer<ViewWidget> _view;
    QWidget* _content = nullptr;
    QWindow* _host = nullptr;
    std::unique_ptr<AppContext> _context;
    QLibrary _library;
    AppEntry _entry = nullptr;
    std::function<void()> _nextFrame;
};

} // namespace

std::unique_ptr<ViewController> createViewController(const EngineProject& project, int width, int height) {
    auto controller = std::make_unique<QtViewController>(project, width, height);
    if (!controller->load() || !controller->viewWindow())
        return nullptr;
    return controller;
}

unsigned dpiForMonitor(void* monitor) {
    UINT x = 96, y = 96;
    if (FAILED(GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y)))
        return 96;
    return x;
}

unsigned dpiForWindow(void* window) {
    return GetDpiForWindow(static_cast<HWND>(window));
}

void resyncOutputStreams() {
    // The engine may have a C runtime of its own: point its streams at the console too.
    FILE* stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0)
        return;
    freopen_s(&stream, "CONOUT$", "w", stderr);
    std::ios::sync_with_stdio();
}

} // namespace zengine

#endif // _WIN32
