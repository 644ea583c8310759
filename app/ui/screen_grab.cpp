#include "ui/screen_grab.h"

#include "core/async_event.h"

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <qcoro/qcorotimer.h>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

// Hides the top-level window for as long as it lives, and brings it back where it was.
#ifdef Q_OS_WIN
// On Windows the view is a child of the host program's window: that one is hidden, frame and all.
class HiddenWhileCapturing {
public:
    explicit HiddenWhileCapturing(QWidget* widget) {
        if (!widget)
            return;
        const HWND top = GetAncestor(reinterpret_cast<HWND>(widget->window()->winId()), GA_ROOT);
        if (top && IsWindowVisible(top)) {
            ShowWindow(top, SW_HIDE);
            _window = top;
        }
    }
    ~HiddenWhileCapturing() {
        if (!_window || !IsWindow(_window))
            return;
        ShowWindow(_window, SW_SHOW);
        SetForegroundWindow(_window);
    }
    HiddenWhileCapturing(const HiddenWhileCapturing&) = delete;
    HiddenWhileCapturing& operator=(const HiddenWhileCapturing&) = delete;

private:
    HWND _window = nullptr;
};
#else
class HiddenWhileCapturing {
public:
    explicit HiddenWhileCapturing(QWidget* widget) : _window(widget ? widget->window() : nullptr) {
        if (_window && _window->isVisible()) {
            _geometry = _window->geometry();
            _window->hide();
            _hidden = true;
        }
    }
    ~HiddenWhileCapturing() {
        if (!_window || !_hidden)
            return;
        _window->setGeometry(_geometry);
        _window->show();
        _window->raise();
        _window->activateWindow();
    }
    HiddenWhileCapturing(const HiddenWhileCapturing&) = delete;
    HiddenWhileCapturing& operator=(const HiddenWhileCapturing&) = delete;

private:
    QPointer<QWidget> _window;
    QRect _geometry;
    bool _hidden = false;
};
#endif

// Windows and X11: Qt reads every screen's pixels itself.
QCoro::Task<QList<QImage>> grabScreens(QWidget* ownWindow, std::chrono::milliseconds settle) {
    HiddenWhileCapturing hidden(ownWindow);
    co_await QCoro::sleepFor(settle); // the window manager unmaps us and the windows below repaint
    QList<QImage> pictures;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QImage picture = screen->grabWindow(0).toImage();
        if (!picture.isNull())
            pictures << picture;
    }
    co_return pictures;
}

// Receives the portal's answer to one request.
class PortalResponse : public QObject {
    Q_OBJECT

public:
    AsyncEvent done;
    uint code = 2;
    QVariantMap results;

public Q_SLOTS:
    void response(uint responseCode, const QVariantMap& answer) {
        code = responseCode;
        results = answer;
        done.set();
    }
};

#ifdef Q_OS_WIN
// Windows has no desktop portal: there is nothing to ask.
QCoro::Task<QList<QImage>> askPortal(QWidget*, std::chrono::milliseconds, std::chrono::milliseconds) {
    co_return {};
}
#else
const QString kPortal = u"org.freedesktop.portal.Desktop"_s;
const QString kRequest = u"org.freedesktop.portal.Request"_s;

// Wayland: only the desktop may take a picture of the screen, and it asks the user as it sees fit. The
// picture arrives as a file, which holds the setup key in the clear: it is read and then removed.
QCoro::Task<QList<QImage>> askPortal(QWidget* ownWindow, std::chrono::milliseconds settle,
                                     std::chrono::milliseconds patience) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return {};
    HiddenWhileCapturing hidden(ownWindow);
    co_await QCoro::sleepFor(settle);

    // The request's object path is known before the call, so its answer can't arrive unheard.
    const QString token = u"zendari%1"_s.arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    QString path = u"/org/freedesktop/portal/desktop/request/%1/%2"_s.arg(sender, token);
    PortalResponse answer;
    bus.connect(kPortal, path, kRequest, u"Response"_s, &answer, SLOT(response(uint, QVariantMap)));

    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortal, u"/org/freedesktop/portal/desktop"_s,
                                       u"org.freedesktop.portal.Screenshot"_s, u"Screenshot"_s);
    QVariantMap options;
    options.insert(u"handle_token"_s, token);
    options.insert(u"interactive"_s, false);
    options.insert(u"modal"_s, true);
    call << QString() << options;
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    AsyncEvent called;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&called] { called.set(); });
    co_await called;
    const QDBusPendingReply<QDBusObjectPath> handle = watcher;
    if (handle.isError())
        co_return {}; // no portal, or no screenshot interface
    if (handle.value().path() != path) {
        // Older portals choose the path themselves.
        bus.disconnect(kPortal, path, kRequest, u"Response"_s, &answer, SLOT(response(uint, QVariantMap)));
        path = handle.value().path();
        bus.connect(kPortal, path, kRequest, u"Response"_s, &answer, SLOT(response(uint, QVariantMap)));
    }
    // A portal that never answers must not keep our window hidden for good: the request is given up.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &answer, [&answer] { answer.done.set(); });
    giveUp.start(patience);
    co_await answer.done;
    const bool answered = giveUp.isActive();
    giveUp.stop();
    bus.disconnect(kPortal, path, kRequest, u"Response"_s, &answer, SLOT(response(uint, QVariantMap)));
    if (!answered) {
        bus.asyncCall(QDBusMessage::createMethodCall(kPortal, path, kRequest, u"Close"_s));
        co_return {};
    }
    if (answer.code != 0)
        co_return {}; // refused or cancelled: nothing to say
    const QUrl uri(answer.results.value(u"uri"_s).toString());
    if (!uri.isLocalFile())
        co_return {};
    const QString file = uri.toLocalFile();
    const QImage picture(file);
    QFile::remove(file);
    if (picture.isNull())
        co_return {};
    co_return QList<QImage>{picture};
}
#endif

class PlatformScreenGrab : public ScreenGrab {
public:
    PlatformScreenGrab(std::chrono::milliseconds settle, std::chrono::milliseconds patience, bool portal)
        : _settle(settle), _patience(patience), _portal(portal) {}

    QCoro::Task<QList<QImage>> capture(QWidget* ownWindow) override {
        if (_portal)
            return askPortal(ownWindow, _settle, _patience);
        return grabScreens(ownWindow, _settle);
    }

private:
    std::chrono::milliseconds _settle;
    std::chrono::milliseconds _patience;
    bool _portal;
};

} // namespace

std::shared_ptr<ScreenGrab> platformScreenGrab(std::chrono::milliseconds settle) {
    const bool wayland = QGuiApplication::platformName().startsWith(u"wayland");
    return std::make_shared<PlatformScreenGrab>(settle, kPortalPatience, wayland);
}

std::shared_ptr<ScreenGrab> portalScreenGrab(std::chrono::milliseconds settle,
                                             std::chrono::milliseconds patience) {
    return std::make_shared<PlatformScreenGrab>(settle, patience, true);
}

} // namespace zendari

#include "screen_grab.moc"
