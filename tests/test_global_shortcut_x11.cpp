// The global shortcut's X key grab on a virtual X display: keys pressed through the X server's test
// extension (xdotool) reach the program, other keys don't, "None" lets go; keys another X client grabbed
// first are reported as taken and leave nothing of ours grabbed.

#include "ui/global_shortcut.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <xcb/xcb.h>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

void press(const QString& keys) {
    QCOMPARE(QProcess::execute(u"xdotool"_s, {u"key"_s, keys}), 0);
}

// Another X client, which takes Ctrl+Alt+Z before the program does.
struct OtherClient {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    bool grabCtrlAltZ() {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count),
                                                   nullptr);
        if (!map)
            return false;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        xcb_keycode_t z = 0;
        for (int i = 0; i < count && !z; ++i)
            if (syms[i * map->keysyms_per_keycode] == 'z')
                z = xcb_keycode_t(setup->min_keycode + i);
        std::free(map);
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_grab_key_checked(c, 0, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, z, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return z && !error;
    }
    ~OtherClient() { xcb_disconnect(c); } // its grabs go with it
};

} // namespace

class TestGlobalShortcutX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theChosenKeysReachTheProgram() {
        std::unique_ptr<GlobalShortcut> shortcut = platformGlobalShortcut();
        QCOMPARE(shortcut->set(QKeySequence(u"Ctrl+Alt+Z"_s)), GlobalShortcut::Status::active);
        QSignalSpy pressed(shortcut.get(), &GlobalShortcut::activated);
        press(u"ctrl+alt+z"_s);
        QTRY_COMPARE(pressed.size(), 1);
        press(u"ctrl+alt+x"_s);
        press(u"ctrl+z"_s);
        QTest::qWait(300);
        QCOMPARE(pressed.size(), 1);

        QCOMPARE(shortcut->set(QKeySequence(u"Ctrl+Shift+F7"_s)), GlobalShortcut::Status::active);
        press(u"ctrl+alt+z"_s);
        press(u"ctrl+shift+F7"_s);
        QTRY_COMPARE(pressed.size(), 2);

        QCOMPARE(shortcut->set(QKeySequence()), GlobalShortcut::Status::off);
        press(u"ctrl+shift+F7"_s);
        QTest::qWait(300);
        QCOMPARE(pressed.size(), 2);
    }

    void keysAnotherProgramHoldsAreReported() {
        std::unique_ptr<GlobalShortcut> shortcut = platformGlobalShortcut();
        {
            OtherClient other;
            QVERIFY(other.grabCtrlAltZ());
            QCOMPARE(shortcut->set(QKeySequence(u"Ctrl+Alt+Z"_s)), GlobalShortcut::Status::taken);
            QCOMPARE(shortcut->status(), GlobalShortcut::Status::taken);
        }
        // Nothing of ours was left behind: once the other program lets go, the keys can be taken and work.
        QCOMPARE(shortcut->set(QKeySequence(u"Ctrl+Alt+Z"_s)), GlobalShortcut::Status::active);
        QSignalSpy pressed(shortcut.get(), &GlobalShortcut::activated);
        press(u"ctrl+alt+z"_s);
        QTRY_COMPARE(pressed.size(), 1);
    }

    void keysThatCantBeGlobal_data() {
        QTest::addColumn<QString>("keys");
        QTest::newRow("a bare letter") << u"Z"_s;
        QTest::newRow("Shift and a letter") << u"Shift+Z"_s;
    }
    void keysThatCantBeGlobal() {
        QFETCH(QString, keys);
        std::unique_ptr<GlobalShortcut> shortcut = platformGlobalShortcut();
        QCOMPARE(shortcut->set(QKeySequence(keys)), GlobalShortcut::Status::invalid);
    }
};

QTEST_MAIN(TestGlobalShortcutX11)
#include "test_global_shortcut_x11.moc"
