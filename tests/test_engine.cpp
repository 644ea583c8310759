// The engine layer's channels and codec, the view's first frame, offscreen, and where the platform's light
// or dark mode comes from: the desktop portal (a stand-in on the test's own D-Bus session) or the platform
// theme, never the palette the application set.

#include "../engine/src/qt_engine.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

using namespace zengine;

namespace {

MethodResult call(Messenger& m, const std::string& channel, MethodCall c) {
    std::optional<MethodResult> got;
    m.invokeMethod(channel, c, [&](MethodResult r) { got = std::move(r); });
    if (!QTest::qWaitFor([&] { return got.has_value(); }, 2000))
        qFatal("no reply");
    return *got;
}

// The desktop portal's Settings interface, as far as the colour scheme goes: 1 means dark, 2 light.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint scheme = 1;

    void change(uint to) {
        scheme = to;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(scheme));
        QDBusConnection::sessionBus().send(signal);
    }

public Q_SLOTS:
    // The portal wraps the value in one more variant.
    QDBusVariant Read(const QString& ns, const QString& key) {
        if (ns != QLatin1StringView("org.freedesktop.appearance") || key != QLatin1StringView("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(0u)));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

// What applying the app's dark theme does to the application's palette.
void setDarkAppPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x0B, 0x0B, 0x0D));
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
}

} // namespace

class TestEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void codecRoundTrips() {
        const Value v = Map{{"null", Value{}}, {"yes", true},
                            {"no", false},     {"n", std::int64_t(-9000000000LL)},
                            {"text", "Zoë 🔑"}, {"list", List{1, "two", List{}, Map{}}}};
        const auto bytes = encodeValue(v);
        const std::optional<Value> back = decodeValue(bytes);
        QVERIFY(back.has_value());
        QVERIFY(*back == v);
        for (std::size_t cut = 0; cut < bytes.size(); ++cut)
            QVERIFY(!decodeValue({bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)}));
        QVERIFY(!decodeValue({0x42}));
        QVERIFY(!decodeValue({0x05, 0xff, 0xff, 0xff, 0x7f})); // a list claiming more items than bytes
    }

    void channels() {
        QtMessenger m;
        m.setMethodHandler("echo", [](const MethodCall& c, Reply reply) {
            if (c.method == "fail")
                reply(MethodResult::error("bad", "it failed"));
            else if (c.method == "echo")
                reply(MethodResult::success(c.arguments));
            else
                reply(MethodResult::notImplemented());
        });
        MethodResult r = call(m, "echo", {"echo", Map{{"a", 1}}});
        QCOMPARE(int(r.kind), int(MethodResult::Kind::success));
        QVERIFY(r.value == Value(Map{{"a", 1}}));
        r = call(m, "echo", {"fail", {}});
        QCOMPARE(int(r.kind), int(MethodResult::Kind::error));
        QCOMPARE(r.errorCode, std::string("bad"));
        QCOMPARE(r.errorMessage, std::string("it failed"));
        QCOMPARE(int(call(m, "echo", {"other", {}}).kind), int(MethodResult::Kind::notImplemented));
        // Nobody on the channel: the empty reply.
        QCOMPARE(int(call(m, "nobody", {"echo", {}}).kind), int(MethodResult::Kind::notImplemented));
    }

    void firstFrameComesBeforeTheWindowShows() {
        QtView view(480, 720);
        bool shownAtFrame = true;
        int frames = 0;
        view.setNextFrameCallback([&] {
            ++frames;
            shownAtFrame = view.window()->isVisible();
            view.show();
        });
        view.forceRedraw();
        QVERIFY(QTest::qWaitFor([&] { return frames == 1; }, 2000));
        QVERIFY(!shownAtFrame); // hidden until the first frame was drawn
        QVERIFY(view.window()->isVisible());
        view.forceRedraw();
        QTest::qWait(20);
        QCOMPARE(frames, 1); // called once
    }

    void lifecycleFromTheWindow() {
        QtView view(200, 200);
        LinuxPlatform platform;
        platform.watch(view.window());
        std::vector<Lifecycle> seen;
        connect(&platform, &Platform::lifecycleChanged, [&](Lifecycle s) { seen.push_back(s); });
        view.show();
        view.window()->hide();
        QVERIFY(std::find(seen.begin(), seen.end(), Lifecycle::resumed) != seen.end());
        QCOMPARE(int(seen.back()), int(Lifecycle::hidden));
        view.show();
        QCOMPARE(int(seen.back()), int(Lifecycle::resumed));
    }

    void ourOwnDarkPaletteIsNotTheDesktopsMode() {
        // No portal on this session: the platform theme (light here) decides. The application's palette is
        // its own theme choice; a dark choice must not make "auto" think the desktop is dark.
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("org.freedesktop.portal.Desktop")))
            QSKIP("a desktop portal is running");
        setDarkAppPalette();
        LinuxPlatform platform;
        QSignalSpy spy(&platform, &Platform::brightnessChanged);
        QWidget window;
        platform.watch(&window);
        window.show();
        QVERIFY(!platform.isDark());
        QEvent themeChange(QEvent::ThemeChange);
        QApplication::sendEvent(&window, &themeChange);
        QEvent paletteChange(QEvent::ApplicationPaletteChange);
        QApplication::sendEvent(&window, &paletteChange);
        QTest::qWait(50); // the portal's (error) reply
        QVERIFY(!platform.isDark());
        QCOMPARE(spy.count(), 0);
        QApplication::setPalette(QPalette());
    }

    void portalDecidesAndIsFollowed() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no D-Bus session");
        FakePortal portal;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        LinuxPlatform platform;
        QSignalSpy spy(&platform, &Platform::brightnessChanged);
        QVERIFY(spy.wait(2000)); // the answer to the first read: dark
        QVERIFY(platform.isDark());
        portal.change(2);
        QVERIFY(spy.wait(2000));
        QVERIFY(!platform.isDark());
        // Our own palette changing says nothing once the portal has spoken.
        setDarkAppPalette();
        QWidget window;
        platform.watch(&window);
        QEvent paletteChange(QEvent::ApplicationPaletteChange);
        QApplication::sendEvent(&window, &paletteChange);
        QVERIFY(!platform.isDark());
        portal.change(1);
        QVERIFY(spy.wait(2000));
        QVERIFY(platform.isDark());
        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QApplication::setPalette(QPalette());
    }
};

QTEST_MAIN(TestEngine)
#include "test_engine.moc"
