#include "qt_engine.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QLibrary>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qguiapplication_platform.h>
#include <cstring>
#include <qpa/qplatformtheme.h>
#include <xcb/xcb.h>

namespace zengine {

// --- view --------------------------------------------------------------------------------------------

namespace {

// The X11 connection, or none on other platforms (offscreen, Wayland).
xcb_connection_t* x11Connection() {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return x11->connection();
    return nullptr;
}

// Sets or clears the urgency flag of the window's WM_HINTS: how an X11 window asks for attention.
void setUrgency(QWidget* window, bool urgent) {
    xcb_connection_t* c = x11Connection();
    if (!c || !window->windowHandle())
        return;
    const auto id = xcb_window_t(window->winId());
    constexpr std::uint32_t kUrgencyHint = 1u << 8;
    std::uint32_t hints[9] = {};
    const auto cookie = xcb_get_property(c, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        const int n = std::min(xcb_get_property_value_length(reply) / 4, 9);
        std::memcpy(hints, xcb_get_property_value(reply), std::size_t(n) * 4);
        std::free(reply);
    }
    hints[0] = urgent ? (hints[0] | kUrgencyHint) : (hints[0] & ~kUrgencyHint);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    xcb_flush(c);
}

class TopLevel : public QWidget {
public:
    std::function<void()>* closed = nullptr;

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WindowActivate)
            setUrgency(this, false); // attention given
        return QWidget::event(e);
    }

    void closeEvent(QCloseEvent* e) override {
        QWidget::closeEvent(e);
        if (closed && *closed)
            QTimer::singleShot(0, *closed);
    }
};

} // namespace

QtView::QtView(int width, int height) {
    auto* window = new TopLevel;
    window->closed = &_closed;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->resize(width, height);
    // The desktop's usual quit key closes the window, as the close button does.
    auto* quit = new QShortcut(QKeySequence::Quit, window);
    QObject::connect(quit, &QShortcut::activated, window, &QWidget::close);
    _window = window;
    _content = new QWidget(window);
    _content->setObjectName(QStringLiteral("engineContent"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_content);
}

QtView::~QtView() {
    delete _window.data();
}

void QtView::setTitle(const std::string& utf8) {
    _window->setWindowTitle(QString::fromStdString(utf8));
}

void QtView::setPosition(int x, int y) {
    _window->move(x, y);
}

void QtView::setMinimumSize(int width, int height) {
    _window->setMinimumSize(width, height);
}

void QtView::show() {
    _shown = true;
    _window->show();
}

bool QtView::isMinimized() const {
    return _window->isMinimized();
}

void QtView::showNormal() {
    _window->showNormal();
}

bool QtView::activate() {
    // Hidden in the notification area: coming forward means showing again. Not before the first frame,
    // which is what shows the window the first time.
    if (_shown && !_window->isVisible())
        _window->show();
    _window->raise();
    _window->activateWindow();
    if (xcb_connection_t* c = x11Connection()) {
        // The X server answers in request order, so this shows whether it took the focus change or refused
        // it (a focus request older than the last one is ignored).
        xcb_flush(c);
        xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const bool ours = focus && focus->focus == xcb_window_t(_window->winId());
        std::free(focus);
        return ours;
    }
    return _window->isActiveWindow() || QGuiApplication::platformName() == QLatin1StringView("offscreen");
}

void QtView::requestAttention() {
    QApplication::alert(_window);
    setUrgency(_window, true);
}

void QtView::forceRedraw() {
    // A hidden widget is never painted, so the first frame is rendered off screen: the window then shows
    // complete content the moment it appears.
    QTimer::singleShot(0, _window, [this] {
        _window->ensurePolished();
        if (QLayout* l = _window->layout())
            l->activate();
        (void)_window->grab();
        if (_window->isVisible())
            _window->update();
        if (auto callback = std::exchange(_nextFrame, nullptr))
            callback();
    });
}

void QtView::setNextFrameCallback(std::function<void()> callback) {
    _nextFrame = std::move(callback);
}

void QtView::setClosedCallback(std::function<void()> callback) {
    _closed = std::move(callback);
}

// --- platform ----------------------------------------------------------------------------------------

LinuxPlatform::LinuxPlatform(QObject* parent) : Platform(parent) {
    _dark = _fromPlatformTheme();
    // Asked without waiting, so that start-up does not stall on a slow or missing portal; the answer, when
    // it comes, is a change like any other.
    QDBusMessage read = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return; // no portal: the platform theme decides
        _portal = true;
        // Read wraps the value in one more variant.
        QVariant v = reply.arguments().first();
        while (v.canConvert<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        QDBusConnection::sessionBus().connect(QStringLiteral("org.freedesktop.portal.Desktop"),
                                              QStringLiteral("/org/freedesktop/portal/desktop"),
                                              QStringLiteral("org.freedesktop.portal.Settings"),
                                              QStringLiteral("SettingChanged"), this,
                                              SLOT(_onPortalSettingChanged(QString, QString, QDBusVariant)));
        _setDark(v.toUInt() == 1);
    });
}

bool LinuxPlatform::_fromPlatformTheme() {
    // Asked of the platform theme itself: QApplication::palette() is ours once the application has applied
    // a theme, and reading it back would make a dark choice look like a dark desktop for good.
    const QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme();
    if (theme) {
        switch (theme->appearance()) {
        case QPlatformTheme::Appearance::Dark:
            return true;
        case QPlatformTheme::Appearance::Light:
            return false;
        default:
            break;
        }
    }
    // GTK's own override, as GTK programs honour it ("Adwaita:dark").
    if (qEnvironmentVariable("GTK_THEME").endsWith(QLatin1StringView(":dark"), Qt::CaseInsensitive))
        return true;
    if (theme)
        if (const QPalette* palette = theme->palette(QPlatformTheme::SystemPalette))
            return palette->color(QPalette::Window).lightness() < 128;
    return false;
}

void LinuxPlatform::_setDark(bool dark) {
    if (dark == _dark)
        return;
    _dark = dark;
    Q_EMIT brightnessChanged(dark);
}

void LinuxPlatform::_onPortalSettingChanged(const QString& ns, const QString& key,
                                            const QDBusVariant& value) {
    if (ns == QLatin1StringView("org.freedesktop.appearance") && key == QLatin1StringView("color-scheme"))
        _setDark(value.variant().toUInt() == 1);
}

void LinuxPlatform::watch(QWidget* window) {
    window->installEventFilter(this);
}

bool LinuxPlatform::eventFilter(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::WindowStateChange:
        Q_EMIT lifecycleChanged(w && w->isMinimized() ? Lifecycle::hidden : Lifecycle::resumed);
        break;
    case QEvent::Hide:
        Q_EMIT lifecycleChanged(Lifecycle::hidden);
        break;
    case QEvent::Show:
    case QEvent::WindowActivate:
        if (w && !w->isMinimized())
            Q_EMIT lifecycleChanged(Lifecycle::resumed);
        break;
    case QEvent::WindowDeactivate:
        if (w && w->isVisible() && !w->isMinimized())
            Q_EMIT lifecycleChanged(Lifecycle::inactive);
        break;
    case QEvent::ThemeChange: // the desktop's theme changed
    case QEvent::ApplicationPaletteChange:
        if (!_portal)
            _setDark(_fromPlatformTheme());
        break;
    default:
        break;
    }
    return false;
}

// --- engine ------------------------------------------------------------------------------------------

namespace {

class QtEngine : public Engine {
public:
    QtEngine(const EngineProject& project, int& argc, char** argv) : _project(project) {
        _app = std::make_unique<QApplication>(argc, argv);
        // The name of the installed desktop entry: a Wayland desktop finds the window's icon and menu entry
        // through it (an X11 one through the window class, the name the program was started by).
        QGuiApplication::setDesktopFileName(QStringLiteral("zendari-auth"));
        _platform = new LinuxPlatform(_app.get());
    }

    bool load() {
        _library.setFileName(QString::fromStdString(_project.applicationLibraryPath));
        if (!_library.load()) {
            qWarning("Could not load the application library: %s", qPrintable(_library.errorString()));
            return false;
        }
        _entry = reinterpret_cast<AppEntry>(_library.resolve(kAppEntrySymbol));
        if (!_entry) {
            qWarning("The application library has no entry point");
            return false;
        }
        // The entry point runs as the first task of the event loop, after the host has set up its view and
        // plug-ins, so that the application finds them in place.
        QTimer::singleShot(0, _app.get(), [this] { _runEntry(); });
        return true;
    }

    View* createView(int width, int height) override {
        _view = std::make_unique<QtView>(width, height);
        _platform->watch(_view->window());
        _view->setClosedCallback([] { QCoreApplication::quit(); });
        return _view.get();
    }

    PluginRegistrar registrar(const std::string& pluginName) override { return {pluginName, &_messenger}; }
    Messenger& messenger() override { return _messenger; }

    int run() override {
        // A close goes through the view's own callback, so closing must not quit twice.
        QApplication::setQuitOnLastWindowClosed(false);
        const int code = QApplication::exec();
        _context.reset();
        // The application's tasks still waiting on the window (a dialog left open) or on a channel end
        // now, as if dismissed or unanswered, and find their screens gone; otherwise they would stay
        // suspended forever. No handler runs any more: the window it would act on is going.
        _messenger.closeChannels();
        _view.reset();
        for (int round = 0; round < 8; ++round)
            QCoreApplication::sendPostedEvents();
        return code;
    }

private:
    void _runEntry() {
        if (!_view)
            return;
        _context = std::make_unique<AppContext>(
            AppContext{_view->content(), &_messenger, _platform, _project.entrypointArguments});
        _entry(_context.get());
    }

    EngineProject _project;
    std::unique_ptr<QApplication> _app;
    LinuxPlatform* _platform = nullptr;
    QtMessenger _messenger;
    std::unique_ptr<QtView> _view;
    std::unique_ptr<AppContext> _context;
    QLibrary _library;
    AppEntry _entry = nullptr;
};

} // namespace

std::unique_ptr<Engine> Engine::create(const EngineProject& project, int& argc, char** argv) {
    auto engine = std::make_unique<QtEngine>(project, argc, argv);
    if (!engine->load())
        return nullptr;
    return engine;
}

} // namespace zengine
