// Palettes and theme choices: the table's exact colours, resolution on light and dark platforms, who gets
// told about a change; that building a theme changes nothing, that a change of the platform's mode
// recolours the open screens and dialogs, and the keyboard's focus ring and Enter on buttons.

#include "core/wait.h"
#include "fakes/fake_verifier.h"
#include "fakes/manual_clock.h"
#include "fakes/memory_clipboard.h"
#include "fakes/memory_secure_storage.h"
#include "ui/app.h"
#include "ui/clipboard.h"
#include "ui/gate.h"
#include "ui/home.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "zendari/app_api.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

// The platform's light or dark mode, switched by the test.
class FakePlatform : public zengine::Platform {
public:
    bool isDark() const override { return dark; }
    // The field is set before the signal goes out, so a listener that calls isDark() from its
    // handler already reads the new mode. The signal is sent even when the mode stays the same.
    void switchTo(bool toDark) {
        dark = toDark;
        Q_EMIT brightnessChanged(dark);
    }
    bool dark = false;
};

// Renders the widget and its children into an image and reads one pixel. The point counts from the
// widget's top left corner and is used directly as an image position, so the two agree at a device
// pixel ratio of 1.
QColor pixel(QWidget* w, QPoint at) {
    return w->grab().toImage().pixelColor(at);
}

// The root application's services with memory storage, a scratch folder and the real home screen, whose
// gear opens the settings screen.
Gate::Services homeServices(const QString& folder, std::shared_ptr<ManualClock> clock, CodeCopier& copier) {
    // The caller keeps ownership of the copier and of the scratch folder, and both must outlive
    // the application built from these services. The clock is shared, so the caller's pointer and
    // the services move the same time.
    Gate::Services s;
    s.storage = std::make_shared<MemorySecureStorage>();
    s.vaultDirectory = folder;
    s.verifier = std::make_shared<FakeVerifier>();
    s.clock = clock;
    s.bridgeOptions.ports = {0};
    // The clock is captured as a shared pointer and lives as long as this function object. The
    // copier is captured by reference, so each home screen made here points at the caller's
    // object.
    s.makeHome = [clock, &copier](Vault& vault, QWidget* parent, QWidget* overlayHost,
                                  std::function<void(const QString&)> open) -> HomeView* {
        HomeScreen::Services o;
        o.clock = clock;
        o.copier = &copier;
        o.overlayHost = overlayHost;
        // Copies the callback into the inner lambda, because the parameter is gone once makeHome
        // returns while the gear can be pressed much later.
        o.onSettings = [open] { open(u"settings"_s); };
        return new HomeScreen(vault, o, parent);
    };
    return s;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name without the suffix. The theme in use is state of
// the whole process: a slot that applies one leaves it in place for the slots after it. Only the
// first slot relies on an untouched start; a new slot that depends on the theme should apply its
// own.
class TestTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void currentStartsDark() {
        // Before anything resolves a theme; must run first.
        QCOMPARE(Palette::current().name, u"Dark"_s);
        // The number is read as alpha, red, green, blue, so the leading FF means opaque. This also
        // checks that the static shortcut reads from the same palette as current().
        QCOMPARE(Palette::background(), QColor::fromRgba(0xFF0B0B0D));
    }

    // A row is one string of twelve fields split at spaces, so a space within a name is written as
    // an underscore. The colours are eight hex digits with alpha first, in the order of the array
    // in tableColours().
    void tableColours_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("row"); // name, brightness, then the ten colours
        QTest::newRow("dark")
            << u"dark"_s
            << u"Dark dark FF0B0B0D FF131316 FF16161A FF2A2A30 FF3A3A42 FFF2F2F5 FF8B8B95 FF2F80FF FF2BD66B FFFF5A5F"_s;
        QTest::newRow("light")
            << u"light"_s
            << u"Light light FFF5F5F7 FFFFFFFF FFFFFFFF FFE2E2E8 FFCFCFD8 FF16161A FF6B6B75 FF2F6FE0 FF15934C FFD93A40"_s;
        QTest::newRow("pink")
            << u"pink"_s
            << u"Pastel_Pink light FFFFF3F7 FFFFFFFF FFFFFFFF FFF5D2E0 FFEDB6CB FF3A2230 FF9A7486 FFE2649A FF2E9E6E FFD9364F"_s;
        QTest::newRow("blue")
            << u"blue"_s
            << u"Pastel_Blue light FFF1F6FF FFFFFFFF FFFFFFFF FFCFDFF6 FFB3CCEE FF1E2A3A FF6F819A FF4387E2 FF2E9E6E FFD9364F"_s;
        QTest::newRow("lavender")
            << u"lavender"_s
            << u"Lavender light FFF6F3FF FFFFFFFF FFFFFFFF FFDFD5F6 FFC9BAEF FF2A2240 FF7C7398 FF8565DD FF2E9E6E FFD9364F"_s;
        QTest::newRow("mint")
            << u"mint"_s
            << u"Mint light FFF0FAF6 FFFFFFFF FFFFFFFF FFCBEBDD FFADDFC8 FF173228 FF6A8A7D FF239E78 FF239E78 FFD9364F"_s;
        QTest::newRow("midnight")
            << u"midnight"_s
            << u"Midnight dark FF0A0F1F FF10182C FF131C33 FF243150 FF33436B FFEAF0FF FF8592B3 FF7AA2FF FF2BD66B FFFF5A5F"_s;
    }
    // For the pink row, want[0] "Pastel_Pink" becomes "Pastel Pink", want[1] is "light", and the
    // background is compared with want[2], "FFFFF3F7".
    void tableColours() {
        QFETCH(QString, key);
        QFETCH(QString, row);
        // Dereferenced without a check, so each key in the rows must have a palette of its own;
        // "auto" has none and can't be a row here.
        const AppPalette p = *paletteFor(key);
        const QStringList want = row.split(u' ');
        QCOMPARE(p.name, QString(want[0]).replace(u'_', u' '));
        QCOMPARE(p.brightness == Brightness::dark ? u"dark"_s : u"light"_s, want[1]);
        // The order must match the columns of the data rows. Swapping two entries here would
        // compare one role's colour with another's.
        const QColor colours[] = {p.background, p.panel, p.card,   p.line,  p.lineBright,
                                  p.text,       p.muted, p.accent, p.green, p.red};
        // The offset of 2 skips the name and the brightness. QString::number writes lowercase
        // digits without leading zeros, hence toUpper(); the eight digits come out whole because
        // the alpha is FF.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(QString::number(colours[i].rgba(), 16).toUpper(), want[i + 2]);
    }

    void tableOrderAndAuto() {
        QStringList keys;
        for (const PaletteEntry& e : paletteTable())
            keys << e.key;
        // The comparison covers the order as well as the keys, so adding, removing or moving a
        // palette means changing this list too.
        QCOMPARE(keys, (QStringList{u"auto"_s, u"dark"_s, u"light"_s, u"pink"_s, u"blue"_s, u"lavender"_s,
                                    u"mint"_s, u"midnight"_s}));
        // "auto" is listed in the table yet has no palette, and an unknown key gives the same
        // empty answer. Callers have to test the result before using it.
        QVERIFY(!paletteFor(u"auto"_s));
        QVERIFY(!paletteFor(u"neon"_s));
    }

    // The two rows with a named theme pair it with a platform of the opposite mode: Midnight stays
    // dark on a light platform and Pastel Pink stays light on a dark one. A resolution that let
    // the platform win would fail both.
    void resolution_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("platformDark");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("follows");
        QTest::addColumn<bool>("activeDark");
        QTest::newRow("auto, light platform") << u"auto"_s << false << u"Light"_s << true << false;
        QTest::newRow("auto, dark platform") << u"auto"_s << true << u"Dark"_s << true << true;
        QTest::newRow("midnight on light") << u"midnight"_s << false << u"Midnight"_s << false << true;
        QTest::newRow("pink on dark") << u"pink"_s << true << u"Pastel Pink"_s << false << false;
        QTest::newRow("unknown is auto") << u"neon"_s << true << u"Dark"_s << true << true;
    }
    void resolution() {
        QFETCH(QString, choice);
        QFETCH(bool, platformDark);
        const ResolvedTheme r = resolveTheme(choice, platformDark);
        // QTEST compares with the data column of the given name, which is why these three columns
        // are not fetched above.
        QTEST(r.current.name, "current");
        QTEST(r.followsPlatform, "follows");
        QTEST(r.active.brightness == Brightness::dark, "activeDark");
        // Ties the two halves of the result together: the built theme must come from the same
        // palette that is reported as current.
        QCOMPARE(r.active.palette.color(QPalette::Window), r.current.background);
    }

    // One choice and one spy serve the whole sequence, so the counts add up: 0 after the empty
    // settings, 1 after the first "mint", still 1 after the second.
    void storedChoice() {
        ThemeChoice choice;
        QSignalSpy spy(&choice, &ThemeChoice::changed);
        applyStoredTheme(Json::object(), choice);
        QCOMPARE(choice.value(), u"auto"_s);
        QCOMPARE(spy.count(), 0); // already "auto": nobody is told
        applyStoredTheme(Json{{"theme", "mint"}}, choice);
        QCOMPARE(choice.value(), u"mint"_s);
        QCOMPARE(spy.count(), 1);
        applyStoredTheme(Json{{"theme", "mint"}}, choice); // re-picking the active theme
        QCOMPARE(spy.count(), 1);
        // Held in a variable, unlike the other settings, so that it can be looked at after the
        // call: the unknown key makes the choice "auto" but stays as written in the settings.
        Json settings{{"theme", "sepia"}};
        applyStoredTheme(settings, choice);
        QCOMPARE(choice.value(), u"auto"_s);
        QCOMPARE(settings["theme"].get<std::string>(), std::string("sepia")); // the setting stays
        // The choice is already "auto" by now, so this shows that a value of the wrong type
        // neither throws nor moves it.
        applyStoredTheme(Json{{"theme", 3}}, choice);
        QCOMPARE(choice.value(), u"auto"_s);
    }

    // Looks only for the presence of each selector, not for the rules under it. A part renamed in
    // the style sheet has to be renamed here as well.
    void styleSheetCoversTheThemedParts() {
        const Theme t = buildTheme(*paletteFor(u"pink"_s));
        for (const char* part : {"#appBar", "#card", "#dialog", "QMenu", "#snack", "kind=\"filled\"",
                                 "kind=\"outlined\"", "#fab", "QLineEdit", "#switch", "#divider"})
            QVERIFY2(t.styleSheet.contains(QLatin1StringView(part)), part);
        // Pink's accent is FFE2649A in the table; in the sheet it appears in lowercase and without
        // the alpha.
        QVERIFY(t.styleSheet.contains(u"#e2649a"_s)); // the accent
        QCOMPARE(t.palette.color(QPalette::Highlight), QColor::fromRgba(0xFFE2649A));
    }

    void buildingChangesNothing() {
        // Building and resolving are pure; only applying puts a theme in use.
        const QString currentBefore = Palette::current().name;
        // The earlier state is read rather than written in as fixed values, so the test holds
        // whatever theme was left in use before it.
        const QString sheetBefore = qApp->styleSheet();
        const QPalette paletteBefore = QApplication::palette();
        // Built twice from one palette: equal results show that a build depends on its input
        // alone.
        const Theme a = buildTheme(*paletteFor(u"mint"_s));
        const Theme b = buildTheme(*paletteFor(u"mint"_s));
        (void)resolveTheme(u"midnight"_s, true);
        QCOMPARE(a.styleSheet, b.styleSheet);
        QVERIFY(a.palette == b.palette);
        QCOMPARE(Palette::current().name, currentBefore);
        QCOMPARE(qApp->styleSheet(), sheetBefore);
        QVERIFY(QApplication::palette() == paletteBefore);

        // The second argument makes no difference here, since a named choice ignores the
        // platform's mode.
        applyTheme(resolveTheme(u"midnight"_s, false));
        QCOMPARE(Palette::current().name, u"Midnight"_s);
        QCOMPARE(qApp->styleSheet(), buildTheme(*paletteFor(u"midnight"_s)).styleSheet);
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor::fromRgba(0xFF0A0F1F));
    }

    // The pattern takes a # followed by six to eight lowercase hex digits up to a word boundary.
    // Object names in the sheet don't match it: "#fab" consists of hex digits but has only three,
    // and "#card" breaks off at the r.
    void styleSheetColoursComeFromThePalette() {
        // Every colour in a theme's style sheet is one of its palette's, or the white on accent.
        static const QRegularExpression hex(u"#[0-9a-f]{6,8}\\b"_s);
        for (const PaletteEntry& e : paletteTable()) {
            // Skips "auto", which has no colours of its own to check.
            if (!e.palette)
                continue;
            const AppPalette& p = *e.palette;
            QSet<QString> allowed{u"#ffffff"_s};
            // QColor::name() gives "#rrggbb" without the alpha, so an eight-digit colour in a
            // sheet would be reported even if its base colour belonged to the palette.
            for (const QColor& c : {p.background, p.panel, p.card, p.line, p.lineBright, p.text, p.muted,
                                    p.accent, p.green, p.red})
                allowed << c.name();
            const QString sheet = buildTheme(p).styleSheet;
            for (auto it = hex.globalMatch(sheet); it.hasNext();) {
                const QString found = it.next().captured();
                QVERIFY2(allowed.contains(found), qPrintable(e.key + u": "_s + found));
            }
        }
    }

    void platformChangeRecoloursOpenScreensAndDialogs() {
        // The root application on "auto", the wide home screen and a dialog open over it; the platform turns
        // dark, then light again. Everything on screen follows, the parts styled by the theme and the parts
        // that paint themselves alike.
        QTemporaryDir dir;
        // Declared before the window, as are the folder, the clock and the copier. Locals are
        // destroyed in reverse order, so the window deletes the application while the objects it
        // points to still exist.
        FakePlatform platform;
        auto clock = std::make_shared<ManualClock>();
        CodeCopier copier(std::make_shared<MemoryClipboard>());
        Gate::Services s = homeServices(dir.path(), clock, copier);
        QWidget window;
        window.resize(1100, 720);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* app = new ZendariAuthApp(std::move(s), &platform, &window);
        layout->addWidget(app);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The gate arrives at the home screen through the event loop, so the test keeps events
        // running for up to five seconds. The widgets looked up below belong to that screen.
        QVERIFY(QTest::qWaitFor([&] { return app->gate()->state() == Gate::State::home; }, 5000));
        // The rest of the test depends on this: with a named theme the platform's switches would
        // change nothing.
        QCOMPARE(app->theme()->value(), u"auto"_s);

        auto* dialog = new OverlayDialog(app, u"A dialog"_s);
        dialog->addText(u"Open while the platform changes."_s);
        dialog->addButton(u"Cancel"_s, OverlayDialog::ButtonKind::text, u"cancelButton"_s);
        // exec() hands back a task instead of blocking. It is kept so that it can be waited for at
        // the end, after dismiss().
        auto waiting = dialog->exec();
        // Lets pending events run once, so the dialog is on screen before its panel is looked up
        // and measured.
        QTest::qWait(0);

        auto* sidebar = window.findChild<QWidget*>(u"sidebar"_s);
        auto* footer = window.findChild<QWidget*>(u"footer"_s);
        auto* badge = window.findChild<CountBadge*>(u"countBadge"_s);
        auto* panel = dialog->findChild<QWidget*>(u"dialog"_s);
        QVERIFY(sidebar && sidebar->isVisible());
        QVERIFY(footer && footer->isVisible());
        QVERIFY(badge);
        QVERIFY(panel && panel->isVisible());
        // The platform starts light, so each of the three steps is a real change, and the last one
        // shows that a second turn to dark works like the first. No events are run after a switch,
        // so the new palette must be in use by the time switchTo() returns.
        for (const bool dark : {true, false, true}) {
            platform.switchTo(dark);
            // The expected colours come from the table by key, not from the palette in use, which
            // is itself under test.
            const AppPalette p = *paletteFor(dark ? u"dark"_s : u"light"_s);
            QCOMPARE(Palette::current().name, p.name);
            QCOMPARE(pixel(sidebar, {4, sidebar->height() / 2}), p.panel);
            QCOMPARE(pixel(footer, {footer->width() / 2, 0}), p.line);                  // the line above it
            QCOMPARE(pixel(badge, {0, badge->height() / 2}), p.lineBright);             // its outline
            QCOMPARE(pixel(panel, {panel->width() / 2, panel->height() - 4}), p.panel); // the dialog
            QCOMPARE(pixel(panel, {0, panel->height() / 2}), p.line);                   // and its outline
        }
        dialog->dismiss();
        waitForTask(std::move(waiting));
    }

    // Scroll bars are thin and drawn from the palette: no light track in a dark theme, no arrow buttons, a
    // handle in the stronger line colour.
    void scrollBarsFollowThePalette() {
        for (const char* key : {"dark", "light"}) {
            const AppPalette p = *paletteFor(QString::fromLatin1(key));
            applyTheme(resolveTheme(QString::fromLatin1(key), false));
            QWidget window;
            window.setObjectName(u"screen"_s);
            window.resize(300, 300);
            auto* layout = new QVBoxLayout(&window);
            auto* area = new QScrollArea(&window);
            // Created without a parent because the scroll area takes ownership in setWidget().
            auto* content = new QWidget;
            // Far taller than the window of 300, which forces a vertical bar, and narrow enough to
            // need no horizontal one.
            content->setMinimumSize(200, 2000);
            area->setWidget(content);
            area->setFrameShape(QFrame::NoFrame);
            layout->addWidget(area);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QScrollBar* bar = area->verticalScrollBar();
            QVERIFY(bar->isVisible());
            QVERIFY2(bar->width() <= 10, qPrintable(QString::number(bar->width())));
            // The whole window is captured rather than the bar alone, so that whatever shows
            // through the track is in the picture. Positions on the bar are then shifted by its
            // origin in the window.
            const QImage shot = window.grab().toImage();
            const QPoint origin = bar->mapTo(&window, QPoint(0, 0));
            const auto at = [&](int x, int y) { return shot.pixelColor(origin + QPoint(x, y)); };
            const int middle = bar->width() / 2;
            // The area is scrolled to the top and shows less than a sixth of its 2000 pixels, so
            // the handle sits near the top and the lower end of the bar is bare track.
            QCOMPARE(at(middle, 10), p.lineBright);                 // the handle, at the top
            QCOMPARE(at(middle, bar->height() - 20), p.background); // the track: the screen's own colour
            QCOMPARE(at(middle, bar->height() - 1), p.background);  // and no arrow button at its end
        }
    }

    void focusRingSitsOutsideTheButton_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("text button") << u"cancelButton"_s;
        QTest::newRow("filled button") << u"okButton"_s;
    }
    void focusRingSitsOutsideTheButton() {
        QFETCH(QString, button);
        // A fixed theme, so the accent read at the end doesn't depend on which slot ran before.
        applyTheme(resolveTheme(u"light"_s, false));
        QWidget window;
        window.resize(480, 400);
        auto* ring = new FocusRing(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* dialog = new OverlayDialog(&window, u"Title"_s);
        dialog->addButton(u"Cancel"_s, OverlayDialog::ButtonKind::text, u"cancelButton"_s);
        dialog->addButton(u"OK"_s, OverlayDialog::ButtonKind::filled, u"okButton"_s);
        auto waiting = dialog->exec();
        QTest::qWait(0);
        QVERIFY(!ring->target()); // focus given by the program, no key pressed yet: no ring

        // The keyboard reaches the button.
        auto* target = dialog->findChild<QPushButton*>(button);
        // The button that is not under test gets the focus first, so the target is reached by a
        // real key press and not by setFocus().
        QPushButton* other =
            dialog->findChild<QPushButton*>(button == u"okButton" ? u"cancelButton"_s : u"okButton"_s);
        other->setFocus();
        // Cancel was added before OK. Tab therefore leads from Cancel to OK, and Shift+Tab from OK
        // back to Cancel.
        QTest::keyClick(other, Qt::Key_Tab, button == u"cancelButton" ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(QApplication::focusWidget(), target);
        QCOMPARE(ring->target(), target);

        // Drawn outside the button: nothing of the ring over the caption, the accent all round it, and
        // visible against the filled button too (what is just outside the button is the dialog's panel).
        const QImage rings = ring->grab().toImage();
        // The button's rectangle in the ring widget's own coordinates. With the button at (300,
        // 200) in the window and the ring at (296, 196), it starts at (4, 4). This works because
        // the ring is a direct child of the window, so pos() counts from the window too.
        const QRect inside(target->mapTo(&window, QPoint(0, 0)) - ring->pos(), target->size());
        // QRect's right() and bottom() are the last pixels inside the rectangle, hence the <= in
        // both loops.
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                // The button's own rounded corners (radius 6) are outside it.
                const bool corner = (x < inside.left() + 6 || x > inside.right() - 6) &&
                                    (y < inside.top() + 6 || y > inside.bottom() - 6);
                if (!corner)
                    QVERIFY2(rings.pixelColor(x, y).alpha() == 0, "the ring covers the button");
            }
        // The distance to the middle of the ring's stroke. Above and to the left the first pixel
        // outside the button is -1, below and to the right it is height() or width(). That is why
        // only the first pair subtracts one more: if out were 3, the samples would lie at -4 and
        // at height() + 3, both the fourth pixel outside.
        const int out = FocusRing::kGap + FocusRing::kWidth / 2;
        const QImage seen = window.grab().toImage();
        const QPoint buttonAt = target->mapTo(&window, QPoint(0, 0));
        for (const QPoint at :
             {QPoint(target->width() / 2, -out - 1), QPoint(target->width() / 2, target->height() + out),
              QPoint(-out - 1, target->height() / 2), QPoint(target->width() + out, target->height() / 2)})
            QCOMPARE(seen.pixelColor(buttonAt + at), Palette::accent());

        // A mouse click puts the ring away.
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(!ring->target());
        dialog->dismiss();
        waitForTask(std::move(waiting));
    }

    void enterPressesTheFocusedButton() {
        // Outside dialogs too: the gear with the keyboard on it opens the settings screen on Enter.
        QTemporaryDir dir;
        auto clock = std::make_shared<ManualClock>();
        CodeCopier copier(std::make_shared<MemoryClipboard>());
        Gate::Services s = homeServices(dir.path(), clock, copier);
        // Stays null until makeSettings runs and turns null again if the label is deleted, so the
        // last check covers both that the screen was made and that it still exists.
        QPointer<QWidget> settings;
        // The factory writes to a local variable by reference, which is why that variable is
        // declared before the window that owns the application.
        s.makeSettings = [&](Vault&, QWidget*, std::function<void()>) -> QWidget* {
            settings = new QLabel(u"Settings"_s);
            return settings;
        };
        QWidget window;
        window.resize(480, 720);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* app = new ZendariAuthApp(std::move(s), nullptr, &window);
        layout->addWidget(app);
        window.show();
        // Waits for the window to be active, not merely exposed, because keyboard focus takes
        // effect in the active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(QTest::qWaitFor([&] { return app->gate()->state() == Gate::State::home; }, 5000));
        auto* gear = window.findChild<QPushButton*>(u"settingsButton"_s);
        QVERIFY(gear && gear->isVisible());
        // Gives Tab as the reason, so the gear is focused as if the keyboard had moved there.
        gear->setFocus(Qt::TabFocusReason);
        QTest::keyClick(gear, Qt::Key_Return);
        // Checked with no wait in between: the key press has to run the gear's callback, open the
        // "settings" screen and show the label before keyClick() returns.
        QVERIFY(settings && settings->isVisible());
    }
};

// Supplies main() with a QApplication, which the widgets need. The include below brings in the
// generated meta-object code, required because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
