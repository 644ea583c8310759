// The engine layer's channels and codec, and the view's first frame, offscreen.

#include "../engine/src/qt_engine.h"

#include <QApplication>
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
};

QTEST_MAIN(TestEngine)
#include "test_engine.moc"
