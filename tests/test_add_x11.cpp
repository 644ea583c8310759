// The add screen on a real X display (run under xvfb-run): a setup QR code shown in another window, under
// our own, is found by "Read a QR code on your screen", which hides our window while it takes the picture,
// and the account dialog opens with that account.

#include "fakes/fake_file_dialogs.h"
#include "fakes/memory_clipboard.h"
#include "support/bridge_fixture.h"
#include "support/qr_picture.h"
#include "support/screen_fixture.h"
#include "ui/add.h"
#include "ui/navigator.h"
#include "ui/screen_grab.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestAddX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsACodeShownInAnotherWindow() {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        const QString link = u"otpauth://totp/Example%20Shop:carol@example.com?secret=GEZDGNBVGY3TQOJQ"_s;

        // The setup page: a QR code in a window of its own.
        QLabel page;
        page.setWindowTitle(u"Setup page"_s);
        page.setPixmap(QPixmap::fromImage(qrPicture(link, 280)));
        page.setFixedSize(280, 280);
        page.move(60, 60);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // Our window, shown later, lies right over it.
        ScreenFixture f;
        f.window.move(20, 20);
        auto* navigator = new Navigator(&f.window);
        navigator->resize(f.window.size());
        navigator->show();
        navigator->push(new QWidget);
        AddScreen::Services s;
        s.clock = std::make_shared<ManualClock>();
        s.files = std::make_shared<FakeFileDialogs>();
        s.clipboard = std::make_shared<MemoryClipboard>();
        s.screens = platformScreenGrab(150ms);
        s.overlayHost = &f.window;
        s.close = [navigator] { navigator->pop(); };
        auto* screen = new AddScreen(*f.vault, s);
        navigator->push(screen);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QVERIFY(f.window.geometry().contains(page.geometry()));

        screen->findChild<AddRow*>(u"screenRow"_s)->click();
        OverlayDialog* d = f.dialog(u"accountDialog"_s);
        QVERIFY2(d, qPrintable(u"no account dialog; the snack says: "_s + f.snack()));
        QCOMPARE(d->findChild<QLineEdit*>(u"serviceField"_s)->text(), u"Example Shop"_s);
        QCOMPARE(d->findChild<QLineEdit*>(u"accountField"_s)->text(), u"carol@example.com"_s);
        QVERIFY(f.window.isVisible()); // back after the capture
        f.press(d, u"confirmButton"_s);
        QTRY_COMPARE(f.saved().size(), 1);
        QCOMPARE(f.saved()[0]->secret, u"GEZDGNBVGY3TQOJQ"_s);
    }
};

QTEST_MAIN(TestAddX11)
#include "test_add_x11.moc"
