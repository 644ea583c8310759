// The notification area's icon on a virtual X display with a small system-tray host of the test's own (it
// owns the tray selection and takes the icons that ask to dock, as a panel does): the icon docks only when
// the setting is on, a click on it opens the hidden window, and without a tray no icon is offered.

#include "core/vault.h"
#include "core/wait.h"
#include "fakes/fake_verifier.h"
#include "fakes/memory_secure_storage.h"
#include "ui/gate.h"
#include "ui/home_view.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/tray.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// A system-tray host after the freedesktop.org protocol, on its own X connection: it owns
// _NET_SYSTEM_TRAY_S0, tells the screen it manages the tray, and reparents each icon that asks to dock into
// its own window.
class TrayHost {
public:
    TrayHost() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_c)).data;
        _window = xcb_generate_id(_c);
        xcb_create_window(_c, XCB_COPY_FROM_PARENT, _window, screen->root, 900, 0, 200, 32, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(_c, _window);
        const xcb_atom_t selection = atom(_c, "_NET_SYSTEM_TRAY_S0");
        _opcode = atom(_c, "_NET_SYSTEM_TRAY_OPCODE");
        xcb_set_selection_owner(_c, _window, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen->root;
        manager.type = atom(_c, "MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = _window;
        xcb_send_event(_c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<char*>(&manager));
        xcb_flush(_c);
        _notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(_c), QSocketNotifier::Read);
        QObject::connect(_notifier.get(), &QSocketNotifier::activated, [this] { _read(); });
    }
    ~TrayHost() {
        _notifier.reset();
        xcb_disconnect(_c);
    }
    QList<xcb_window_t> docked;

private:
    void _read() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(_c)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->type == _opcode && m->data.data32[1] == 0) { // SYSTEM_TRAY_REQUEST_DOCK
                    const xcb_window_t icon = m->data.data32[2];
                    xcb_reparent_window(_c, icon, _window, 4 + 28 * int(docked.size()), 4);
                    const quint32 size[] = {24, 24};
                    xcb_configure_window(_c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                    xcb_map_window(_c, icon);
                    xcb_flush(_c);
                    docked << icon;
                }
            }
            std::free(e);
        }
    }
    xcb_connection_t* _c = xcb_connect(nullptr, nullptr);
    xcb_window_t _window = 0;
    xcb_atom_t _opcode = 0;
    std::unique_ptr<QSocketNotifier> _notifier;
};

class BlankHome : public HomeView {
public:
    using HomeView::HomeView;
    void refresh() override {}
};

struct Program {
    QTemporaryDir dir;
    std::shared_ptr<MemorySecureStorage> storage = std::make_shared<MemorySecureStorage>();
    ThemeChoice theme;
    BridgeSlot bridge;
    QWidget window;
    Gate* gate = nullptr;
    std::unique_ptr<TrayIcon> tray;

    Program() {
        window.resize(480, 720);
        auto* navigator = new Navigator(&window);
        Gate::Services s;
        s.storage = storage;
        s.vaultDirectory = dir.path();
        s.verifier = std::make_shared<FakeVerifier>();
        s.clock = std::make_shared<SystemClock>();
        s.bridge = &bridge;
        s.bridgeOptions.ports = {0};
        s.theme = &theme;
        s.makeHome = [](Vault&, QWidget* parent, QWidget*, std::function<void(const QString&)>) -> HomeView* {
            return new BlankHome(parent);
        };
        gate = new Gate(s, navigator, &window);
        navigator->push(gate);
        window.show();
        TrayIcon::Services t;
        t.gate = gate;
        t.window = [this] { return &window; };
        tray = std::make_unique<TrayIcon>(std::move(t));
    }
};

} // namespace

class TestTrayX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theIconDocksWithTheSettingAndAClickOpensTheWindow() {
        TrayHost host;
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        Program p;
        QTRY_VERIFY(p.gate->vault());
        QTest::qWait(300);
        QVERIFY(host.docked.isEmpty()); // off by default
        waitForTask(p.tray->setOn(true));
        QTRY_COMPARE(host.docked.size(), 1);
        QVERIFY(p.tray->hideInsteadOfClose());
        QTRY_VERIFY(!p.window.isVisible());
        // A click on the docked icon, as the user would make it.
        QCOMPARE(QProcess::execute(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, QString::number(host.docked[0]),
                                                  u"12"_s, u"12"_s, u"click"_s, u"1"_s}),
                 0);
        QTRY_VERIFY(p.window.isVisible());
    }

    void withoutATrayNoIconIsOffered() {
        QTRY_VERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        Program p;
        QTRY_VERIFY(p.gate->vault());
        waitForTask(p.tray->setOn(true));
        QVERIFY(!p.tray->isShown());
        QVERIFY(!p.tray->hideInsteadOfClose()); // closing ends the program as before
        QVERIFY(p.window.isVisible());
    }
};

QTEST_MAIN(TestTrayX11)
#include "test_tray_x11.moc"
