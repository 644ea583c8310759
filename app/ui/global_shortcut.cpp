#include "ui/global_shortcut.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QTimer>
#include <optional>
#include <vector>

#if defined(Q_OS_LINUX)
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <xcb/xcb.h>
#endif

namespace zendari {

bool GlobalShortcut::acceptable(const QKeyCombination& keys) {
    const Qt::Key key = keys.key();
    if (key == Qt::Key_unknown || key == 0 || key == Qt::Key_Control || key == Qt::Key_Shift ||
        key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_AltGr)
        return false;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return true;
    return bool(keys.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

namespace {

// Where the desktop lets no program take keys for itself: says so, for every choice but none.
class NoGlobalShortcut : public GlobalShortcut {
public:
    Status set(const QKeySequence& keys) override {
        _status = keys.isEmpty() ? Status::off : Status::unsupported;
        return _status;
    }
    Status status() const override { return _status; }

private:
    Status _status = Status::off;
};

#if defined(Q_OS_LINUX)

// The X keysym of a Qt key, for the keys a shortcut is made of; none for the rest.
std::optional<quint32> keysymOf(Qt::Key key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return quint32(key - Qt::Key_A + 'a'); // the unshifted letter is what the keyboard map lists
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return quint32(key); // Latin-1 keysyms are the characters themselves
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return quint32(0xffbe + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Enter: return 0xff8d;
    case Qt::Key_Insert: return 0xff63;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Pause: return 0xff13;
    case Qt::Key_Print: return 0xff61;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    default: return std::nullopt;
    }
}

// An X key grab on the root window. The key press reaches every client's event stream through Qt's own
// connection, so a native event filter sees it; Qt itself drops it (it is for no window of ours) after
// noting its time, which lets the box that then opens take the focus.
class X11GlobalShortcut : public GlobalShortcut, private QAbstractNativeEventFilter {
public:
    X11GlobalShortcut(xcb_connection_t* connection, xcb_window_t root)
        : _c(connection), _root(root) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~X11GlobalShortcut() override {
        _release();
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    Status set(const QKeySequence& keys) override {
        _release();
        if (keys.isEmpty())
            return _status = Status::off;
        const QKeyCombination combination = keys[0];
        if (!acceptable(combination))
            return _status = Status::invalid;
        const std::optional<quint32> keysym = keysymOf(combination.key());
        const std::optional<xcb_keycode_t> keycode = keysym ? _keycodeOf(*keysym) : std::nullopt;
        if (!keycode)
            return _status = Status::invalid;
        const Qt::KeyboardModifiers m = combination.keyboardModifiers();
        quint16 mods = 0;
        if (m & Qt::ControlModifier)
            mods |= XCB_MOD_MASK_CONTROL;
        if (m & Qt::ShiftModifier)
            mods |= XCB_MOD_MASK_SHIFT;
        if (m & Qt::AltModifier)
            mods |= XCB_MOD_MASK_1;
        if (m & Qt::MetaModifier)
            mods |= XCB_MOD_MASK_4;
        // The same keys with Caps Lock or Num Lock on are other combinations to X: take those too.
        std::vector<xcb_void_cookie_t> cookies;
        for (const quint16 locks : kLockCombinations)
            cookies.push_back(xcb_grab_key_checked(_c, 0, _root, mods | locks, *keycode, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
        bool taken = false;
        for (const xcb_void_cookie_t& cookie : cookies)
            if (xcb_generic_error_t* error = xcb_request_check(_c, cookie)) {
                taken = true; // BadAccess: another client grabbed these keys first
                std::free(error);
            }
        _keycode = *keycode;
        _mods = mods;
        _status = Status::active;
        if (taken) {
            _release(); // what was granted is given back: a shortcut that works only with Num Lock is none
            return _status = Status::taken;
        }
        return _status;
    }
    Status status() const override { return _status; }

private:
    static constexpr quint16 kLockCombinations[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                    XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (_status != Status::active || eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        constexpr quint16 relevant =
            XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
        if (press->detail == _keycode && (press->state & relevant) == _mods)
            QTimer::singleShot(0, this, &GlobalShortcut::activated); // not from inside Qt's event dispatch
        return false;
    }

    std::optional<xcb_keycode_t> _keycodeOf(quint32 keysym) const {
        const xcb_setup_t* setup = xcb_get_setup(_c);
        const int first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map =
            xcb_get_keyboard_mapping_reply(_c, xcb_get_keyboard_mapping(_c, setup->min_keycode, count), nullptr);
        if (!map)
            return std::nullopt;
        std::optional<xcb_keycode_t> found;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        const int perCode = map->keysyms_per_keycode;
        for (int i = 0; i < count && !found; ++i)
            for (int level = 0; level < std::min(perCode, 2) && !found; ++level)
                if (syms[i * perCode + level] == keysym)
                    found = xcb_keycode_t(first + i);
        std::free(map);
        return found;
    }

    void _release() {
        if (_status == Status::active) {
            for (const quint16 locks : kLockCombinations)
                xcb_ungrab_key(_c, _keycode, _root, _mods | locks);
            xcb_flush(_c);
        }
        _status = Status::off;
    }

    xcb_connection_t* _c;
    xcb_window_t _root;
    xcb_keycode_t _keycode = 0;
    quint16 _mods = 0;
    Status _status = Status::off;
};

#endif

} // namespace

std::unique_ptr<GlobalShortcut> platformGlobalShortcut() {
#if defined(Q_OS_LINUX)
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        xcb_connection_t* c = x11->connection();
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        if (c && screens.rem > 0)
            return std::make_unique<X11GlobalShortcut>(c, screens.data->root);
    }
#endif
    // Wayland keeps keys from every program but the one in front, and the offscreen platform has none.
    return std::make_unique<NoGlobalShortcut>();
}

} // namespace zendari
