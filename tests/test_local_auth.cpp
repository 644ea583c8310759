// The polkit plug-in where polkit can't be asked: every error is "not available" and "not verified".

#include "../engine/src/qt_engine.h"
#include "local_auth/plugin.h"
#include "zendari/channels.h"

#include <QApplication>
#include <QTest>

using namespace zengine;

class TestLocalAuth : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorsCountAsNo() {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zendari-no-system-bus");
        QtMessenger messenger;
        registerLocalAuthPlugin({"LocalAuthPlugin", &messenger});
        for (const char* method : {"isAvailable", "verify"}) {
            std::optional<MethodResult> got;
            messenger.invokeMethod(zendari::channels::localAuth::name,
                                   {method, Map{{"reason", "Unlock Zendari Auth"}}},
                                   [&](MethodResult r) { got = std::move(r); });
            QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
            QCOMPARE(int(got->kind), int(MethodResult::Kind::success));
            QVERIFY(got->value == Value(false));
        }
        std::optional<MethodResult> other;
        messenger.invokeMethod(zendari::channels::localAuth::name, {"frobnicate", {}},
                               [&](MethodResult r) { other = std::move(r); });
        QVERIFY(QTest::qWaitFor([&] { return other.has_value(); }, 2000));
        QCOMPARE(int(other->kind), int(MethodResult::Kind::notImplemented));
    }
};

QTEST_MAIN(TestLocalAuth)
#include "test_local_auth.moc"
