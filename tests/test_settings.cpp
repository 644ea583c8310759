// The settings screen offscreen, with a real vault, a running bridge on loopback, a verifier the test
// answers for and a clock the test moves; the about page and the signature drawing.

#include "core/user_verifier.h"
#include "fakes/fake_global_shortcut.h"
#include "support/accessible_names.h"
#include "support/bridge_fixture.h"
#include "support/flow_fixture.h"
#include "ui/about_nimsey.h"
#include "ui/flow.h"
#include "ui/lock_switch.h"
#include "ui/navigator.h"
#include "ui/platform_words.h"
#include "ui/quick_copy.h"
#include "ui/settings.h"
#include "ui/settings_row.h"
#include "ui/signature.h"
#include "ui/swatch_tile.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QKeySequenceEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <cmath>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

// Stands in for the system's identity prompt. A test holds the same shared object as the screen,
// so it can change the answers between two clicks and read back what was asked.
class FakeVerifier : public UserVerifier {
public:
    // The count goes up before the throw, so a check that fails is counted too and a test can wait
    // on it. As this is a coroutine, the exception reaches whoever awaits the task, not the code
    // that merely calls it.
    QCoro::Task<bool> isAvailable() override {
        ++availabilityChecks;
        if (failAvailability)
            throw std::runtime_error("no verifier");
        co_return available;
    }
    // The reason is noted before the outcome is decided. One entry in `reasons` therefore means
    // that one prompt was reached, whether it was accepted, refused or threw.
    QCoro::Task<bool> verify(QString reason) override {
        reasons << reason;
        if (failVerify)
            throw std::runtime_error("the prompt failed");
        co_return answer;
    }
    // The defaults are a machine that can verify and a user who agrees, so a test sets just what
    // differs from that.
    bool available = true;
    bool answer = true;
    bool failAvailability = false;
    bool failVerify = false;
    int availabilityChecks = 0;
    QStringList reasons;
};

// The order of the members matters. They are destroyed from the last to the first, so `window`
// goes, with the navigator and screen inside it, while the theme, the bridge and the vault are
// still there. The screen holds plain pointers or references to those; moving `window` above them
// would leave it with dangling ones during its destruction.
struct SettingsFixture {
    RecordingHost host; // owns the vault the screen works on
    std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeFileDialogs> files = std::make_shared<FakeFileDialogs>();
    BridgeSlot bridge;
    ThemeChoice theme;
    QWidget window;
    // Owned by `window` as its Qt parent, so it is not deleted here.
    Navigator* navigator;
    // Null until open() has run.
    SettingsScreen* screen = nullptr;
    // Addresses the screen asked to open; they are collected here and no browser is started.
    QStringList opened;
    bool closed = false;
    // Not owned. Set it before open(), which copies the pointer into the services, and let the
    // object outlive the fixture.
    QuickCopy* quickCopy = nullptr;

    // The window has no layout, so the navigator must be given its size by hand. The empty widget
    // pushed first takes the place of the screen that settings is opened from.
    SettingsFixture() {
        window.resize(480, 900);
        navigator = new Navigator(&window);
        navigator->resize(480, 900);
        navigator->push(new QWidget); // the home screen below
    }

    Vault& vault() { return *host.vaultStore; }

    // Offers the bridge a single port, so that a test knows which number the status row must show.
    // If that port is taken there is no server afterwards, so check `bridge.server()` before
    // relying on it.
    void startBridge(quint16 port) {
        BridgeOptions options;
        options.ports = {port};
        waitForTask(bridge.startOnce(host, clock, options));
    }

    // Builds the screen and shows it. The tick of an hour keeps the device-time row from
    // refreshing during a test; the test of that row passes a few milliseconds instead. Settings
    // that the screen should show from the start have to be in the vault before this call.
    void open(std::chrono::milliseconds tick = std::chrono::hours(1)) {
        SettingsScreen::Services s;
        s.clock = clock;
        s.verifier = verifier;
        s.bridge = &bridge;
        s.theme = &theme;
        s.files = files;
        s.overlayHost = &window;
        // Records the wish to close and leaves the screen on the navigator, so a test can still
        // look at it afterwards.
        s.close = [this] { closed = true; };
        s.openUrl = [this](const QString& url) { opened << url; };
        s.tick = tick;
        s.quickCopy = quickCopy;
        screen = new SettingsScreen(vault(), s);
        navigator->push(screen);
        window.show();
    }

    // Searches the whole window, so dialogs on the overlay and pages pushed later are found as
    // well as the settings screen's own controls. Gives null when no widget has both the name and
    // the type.
    template <typename T = QWidget> T* find(const QString& name) { return window.findChild<T*>(name); }
    QList<SettingsRow*> rows(const QString& name) { return window.findChildren<SettingsRow*>(name); }
    LockSwitch* lock() { return find<LockSwitch>(u"switch"_s); }

    // Opens a second vault over the same storage and directory and loads it from there. It sees
    // what was saved and not what merely changed in memory, which is how the tests tell a stored
    // setting from one that was only shown.
    Json storedSettings() {
        auto v = openVault(host.storage, host.dir.path());
        waitForTask(v->load());
        return v->settings;
    }

    // The tests take an empty string to mean that no message was shown.
    QString snack() const { return newestSnack(window); }
};

// Builds the moment from local time on a fixed day, so that localTime(9, 5, 7) reads as 09:05:07
// whatever time zone the machine is in.
Timestamp localTime(int h, int m, int s) {
    const QDateTime local(QDate(2025, 3, 14), QTime(h, m, s), Qt::LocalTime);
    return fromUnixSeconds(local.toSecsSinceEpoch());
}

} // namespace

// Each test builds its own fixture, so no setting carries over to the next. The screen's work runs
// in coroutines, so after a click the tests wait for its effect. Where the right effect is that
// nothing happens, they wait until runningFlows() is 0 and then check that the state is as it was.
class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A stray key in the shortcut's field (Escape, a bare letter) leaves the keys that work; the row says why
    // the new ones can't, and keys that can are taken.
    void aShortcutThatCantWorkKeepsTheOneThatDoes_data() {
        QTest::addColumn<QString>("stray");
        QTest::newRow("escape") << u"Esc"_s;
        QTest::newRow("shifted letter") << u"Shift+Q"_s;
    }
    void aShortcutThatCantWorkKeepsTheOneThatDoes() {
        QFETCH(QString, stray);
        // Ownership passes to the services below; this plain pointer is kept to see which keys are
        // really held, and is good for as long as `quick` lives.
        auto* keys = new FakeGlobalShortcut;
        QuickCopy::Services services;
        services.shortcut.reset(keys);
        // Declared before the fixture, so it is destroyed after the screen that was given its
        // address.
        QuickCopy quick(std::move(services));
        waitForTask(quick.setShortcut(QKeySequence(u"Ctrl+Alt+Z"_s)));
        SettingsFixture f;
        f.quickCopy = &quick;
        f.open();
        auto* edit = f.find<QKeySequenceEdit>(u"shortcutEdit"_s);
        auto* row = f.find<SettingsRow>(u"shortcutRow"_s);
        QVERIFY(edit && row);

        // Setting the sequence from code doesn't emit editingFinished as typing does, so the test
        // emits it itself.
        edit->setKeySequence(QKeySequence(stray));
        Q_EMIT edit->editingFinished();
        // Checked without waiting: when the signal returns, the refused keys must have touched
        // neither the choice, nor the keys held, nor their status, and the field must show the
        // working shortcut again.
        QCOMPARE(quick.shortcut(), QKeySequence(u"Ctrl+Alt+Z"_s));
        QCOMPARE(keys->held, QKeySequence(u"Ctrl+Alt+Z"_s));
        QCOMPARE(keys->status(), GlobalShortcut::Status::active);
        QCOMPARE(edit->keySequence(), QKeySequence(u"Ctrl+Alt+Z"_s));
        QCOMPARE(row->subtitleLabel()->text(),
                 QKeySequence(stray).toString(QKeySequence::NativeText) +
                     u" can't be used from other programs. Use Ctrl, Alt or Super with a key, or a function key."_s);

        edit->setKeySequence(QKeySequence(u"Ctrl+Alt+Y"_s));
        Q_EMIT edit->editingFinished();
        // Taking new keys is asynchronous, as setShortcut() returns a task, so this one has to be
        // waited for.
        QTRY_COMPARE(quick.shortcut(), QKeySequence(u"Ctrl+Alt+Y"_s));
        QCOMPARE(keys->held, QKeySequence(u"Ctrl+Alt+Y"_s));
        // The reason for the refusal has given way to the usual hint.
        QTRY_VERIFY(row->subtitleLabel()->text().startsWith(u"Press "_s));
    }

    void swatchChoiceIsStoredAppliedAndSurvivesARestart() {
        SettingsFixture f;
        f.open();
        const QList<SwatchTile*> tiles = f.window.findChildren<SwatchTile*>();
        // One tile for each entry of the palette table, with the automatic theme first.
        QCOMPARE(tiles.size(), qsizetype(paletteTable().size()));
        QCOMPARE(tiles.first()->accessibleName(), u"Auto theme"_s);
        // With nothing stored, the automatic tile is the checked one and the others are not.
        for (SwatchTile* t : tiles)
            QCOMPARE(t->isChecked(), t->key() == u"auto"_s);

        SwatchTile* chosen = tiles.last();
        QVERIFY(chosen->accessibleName().endsWith(u" theme"_s));
        QSignalSpy changed(&f.theme, &ThemeChoice::changed);
        QTest::mouseClick(chosen, Qt::LeftButton);
        // Exactly one change: a click that announced its choice twice before the wait looked would
        // not pass.
        QVERIFY(QTest::qWaitFor([&] { return changed.size() == 1; }));
        QCOMPARE(f.theme.value(), chosen->key());
        QVERIFY(chosen->isChecked()); // the selected state, and with it the wide accent border, moved at once
        QVERIFY(!tiles.first()->isChecked());
        // Assistive tools hear a button that is selected, not a check box that is checked.
        for (SwatchTile* t : {chosen, tiles.first()}) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(t);
            QCOMPARE(a->role(), QAccessible::Button);
            QCOMPARE(a->state().selected, t == chosen);
            QVERIFY(a->state().selectable && !a->state().checked && !a->state().checkable);
        }
        // Goes back to the automatic theme by the press action, the way a screen reader does it,
        // which must have the same effect as the mouse.
        QAccessible::queryAccessibleInterface(tiles.first())
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(QTest::qWaitFor([&] { return f.theme.value() == u"auto"_s; }));
        QVERIFY(QAccessible::queryAccessibleInterface(tiles.first())->state().selected);
        QVERIFY(!QAccessible::queryAccessibleInterface(chosen)->state().selected);
        // Chosen again before the restart. The automatic theme is what an empty vault gives, so
        // with that one chosen a setting that was never stored would go unnoticed.
        QTest::mouseClick(chosen, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return f.theme.value() == chosen->key(); }));

        // A restart: a fresh load of the vault gives the same choice.
        ThemeChoice afterRestart;
        applyStoredTheme(f.storedSettings(), afterRestart);
        QCOMPARE(afterRestart.value(), chosen->key());
    }

    void lockOnWithoutVerificationAvailable() {
        SettingsFixture f;
        // No verification on this machine: the app must not be locked with a lock that nobody
        // could open.
        f.verifier->available = false;
        f.open();
        QVERIFY(!f.lock()->isChecked());
        QTest::mouseClick(f.lock(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !f.snack().isEmpty(); }));
        QCOMPARE(f.snack(), lockUnavailableMessage());
        QVERIFY(f.verifier->reasons.isEmpty()); // no prompt
        QVERIFY(!f.lock()->isChecked());
        // The key is absent, not false: a refused change writes nothing at all.
        QVERIFY(!f.storedSettings().contains("lock"));
    }

    void lockOffAsksAndCancelKeepsItOn() {
        SettingsFixture f;
        // Saved before the screen opens, so that the switch starts in the on position.
        f.vault().settings["lock"] = true;
        waitForTask(f.vault().save());
        f.verifier->available = false; // not asked when turning off
        f.verifier->answer = false;
        f.open();
        QVERIFY(f.lock()->isChecked());
        QTest::mouseClick(f.lock(), Qt::LeftButton);
        // Wait for the prompt first and for the end of the flow second. No flow is running before
        // the click is handled either, so the second wait alone could pass too early.
        QVERIFY(QTest::qWaitFor([&] { return f.verifier->reasons.size() == 1; }));
        QVERIFY(QTest::qWaitFor([] { return runningFlows() == 0; })); // the switch's flow has ended
        QCOMPARE(f.verifier->reasons, QStringList{u"Turn off the app lock"_s});
        QCOMPARE(f.verifier->availabilityChecks, 0);
        QVERIFY(f.lock()->isChecked()); // cancelled: still on, nothing said
        QVERIFY(f.snack().isEmpty());

        f.verifier->answer = true;
        QTest::mouseClick(f.lock(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !f.lock()->isChecked(); }));
        // Turning the lock off stores false and doesn't remove the key.
        QVERIFY(f.storedSettings()["lock"] == Json(false));

        // Turning it on does ask whether verification is available, so the fake has to say yes
        // again.
        f.verifier->available = true;
        QTest::mouseClick(f.lock(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return f.lock()->isChecked(); }));
        QCOMPARE(f.verifier->reasons.last(), u"Turn on the app lock"_s);
        QVERIFY(f.storedSettings()["lock"] == Json(true));
    }

    // A verifier that throws, asked whether it is there or to verify, counts as a refusal: nothing said,
    // nothing changed.
    void aVerifierThatThrowsChangesNothing() {
        // The first round throws from isAvailable(), so verify() is not reached and no reason is
        // noted. The second passes that check and throws from verify(), which has noted its reason
        // by then. Hence 0 reasons, then 1.
        for (const bool whenAsked : {false, true}) {
            SettingsFixture f;
            f.verifier->failAvailability = !whenAsked;
            f.verifier->failVerify = whenAsked;
            f.open();
            QTest::mouseClick(f.lock(), Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] { return f.verifier->availabilityChecks == 1; }));
            QVERIFY(QTest::qWaitFor([] { return runningFlows() == 0; }));
            QCOMPARE(f.verifier->reasons.size(), whenAsked ? 1 : 0);
            QVERIFY(!f.lock()->isChecked());
            QVERIFY(f.snack().isEmpty());
            QVERIFY(!f.storedSettings().contains("lock"));
            // Not stuck: the next flip asks again.
            f.verifier->failAvailability = f.verifier->failVerify = false;
            // The same screen is used again, now with a verifier that works, so a switch left
            // disabled or a flow left open by the exception would show here.
            QTest::mouseClick(f.lock(), Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] { return f.lock()->isChecked(); }));
        }
    }

    // A screen reader's "Toggle" (and "Press") on the lock switch asks as a click does; the switch moves
    // only once the setting changed.
    void theLockSwitchAnswersAScreenReader() {
        SettingsFixture f;
        f.open();
        // The interface belongs to Qt's accessibility cache and must not be deleted. It reads the
        // widget live, so the same pointer serves for the checks after the switch has moved.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f.lock());
        QCOMPARE(a->role(), QAccessible::CheckBox);
        QCOMPARE(a->text(QAccessible::Name), u"Lock the app"_s);
        QVERIFY(a->state().checkable && !a->state().checked);
        f.verifier->answer = false;
        a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(QTest::qWaitFor([&] { return f.verifier->reasons.size() == 1; }));
        QVERIFY(QTest::qWaitFor([] { return runningFlows() == 0; }));
        QVERIFY(!f.lock()->isChecked()); // refused: it stays off
        f.verifier->answer = true;
        a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(QTest::qWaitFor([&] { return f.lock()->isChecked(); }));
        // Two toggles gave two prompts with the reason for turning on: after the refusal the
        // switch was still off, so the second toggle asked for the same thing again.
        QCOMPARE(f.verifier->reasons, (QStringList{u"Turn on the app lock"_s, u"Turn on the app lock"_s}));
        QVERIFY(a->state().checked);
        QVERIFY(f.storedSettings()["lock"] == Json(true));
        QCOMPARE(unnamedControls(f.screen), QStringList()); // nor is any other control left without a name
        QCOMPARE(unnamedTabStops(f.screen), QStringList()); // nor does Tab stop anywhere without one
    }

    // The control the keyboard is on is in sight: Shift+Tab from the back arrow goes round to the last row,
    // below the fold, and the page scrolls down to it.
    void theKeyboardsRowIsScrolledIntoView() {
        SettingsFixture f;
        f.open();
        // Without an active window there is no focus widget, and the check on it below would fail
        // for the wrong reason.
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        auto* about = f.find<SettingsRow>(u"aboutRow"_s);
        // The row starts entirely clipped by the scroll area. Were it in sight already, the test
        // would prove nothing, so the window's height matters here.
        QVERIFY(about->visibleRegion().isEmpty());
        auto* back = f.find<QToolButton>(u"backButton"_s);
        back->setFocus();
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier still
        // set.
        QTest::keyClick(back, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), about);
        // The whole row has to be in sight, not just an edge of it, once the scrolling has taken
        // effect.
        QTRY_COMPARE(about->visibleRegion().boundingRect(), about->rect());
    }

    // Each backup row starts its own flow: the new-passphrase dialog, the open-file dialog, the warning.
    void eachBackupRowStartsItsFlow_data() {
        // An empty dialog name means that the row opens no dialog inside the window. The last
        // column lists the titles of the file dialogs expected, in order.
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("fileDialogs");
        QTest::newRow("Export backup") << u"exportBackupRow"_s << u"passphraseDialog"_s
                                       << u"Choose a backup passphrase"_s << QStringList();
        QTest::newRow("Import backup")
            << u"importBackupRow"_s << QString() << QString() << QStringList{u"Open backup"_s};
        QTest::newRow("Export as plain text")
            << u"exportPlainRow"_s << u"plainExportDialog"_s << u"Export unencrypted?"_s << QStringList();
    }
    void eachBackupRowStartsItsFlow() {
        QFETCH(QString, row);
        QFETCH(QString, dialog);
        QFETCH(QString, title);
        QFETCH(QStringList, fileDialogs);
        SettingsFixture f;
        // Without an account the export stops at a message that there is nothing to back up, and
        // its dialog would not appear.
        f.vault().accounts.append(std::make_shared<Account>(newId(), u"Shop"_s, u"me"_s, u"GEZDGNBV"_s));
        waitForTask(f.vault().save());
        f.open();
        f.find<SettingsRow>(row)->click();
        if (!dialog.isEmpty()) {
            OverlayDialog* d = nullptr;
            // The condition also assigns `d`: it searches again on each turn until the dialog
            // exists and is visible.
            QVERIFY(QTest::qWaitFor([&] { return (d = f.find<OverlayDialog>(dialog)) && d->isVisible(); }));
            QCOMPARE(d->findChild<QLabel*>(u"dialogTitle"_s)->text(), title);
            d->dismiss();
        }
        QVERIFY(QTest::qWaitFor([] { return runningFlows() == 0; }));
        // Dismissing the passphrase dialog or the warning ends the flow before it asks for a file,
        // so those two rows leave this list empty.
        QCOMPARE(f.files->titles, fileDialogs);
    }

    // Escape and Alt+Left go back as the arrow does, from the settings screen and from the about page.
    void keysGoBack() {
        SettingsFixture f;
        f.open();
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.find<SettingsRow>(u"aboutNimseyRow"_s)->setFocus();
        f.find<SettingsRow>(u"aboutNimseyRow"_s)->click();
        QVERIFY(qobject_cast<AboutNimseyScreen*>(f.navigator->currentWidget()));
        // Focus is put on a button inside the page, so the key has to work from a control within
        // it and not just when the page itself has the focus.
        f.navigator->currentWidget()->findChild<QPushButton*>(u"supportButton"_s)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return f.navigator->currentWidget() == f.screen; }));
        // Escape went back one step, from the about page to settings, and did not close settings
        // as well.
        QVERIFY(!f.closed);
        f.find<SettingsRow>(u"exportBackupRow"_s)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(f.closed);
    }

    void deviceTimeTicks() {
        SettingsFixture f;
        // Set before the screen is built, since its first text is checked without waiting for a
        // tick.
        f.clock->current = localTime(9, 5, 7);
        f.open(std::chrono::milliseconds(5));
        auto* row = f.find<SettingsRow>(u"deviceTimeRow"_s);
        QCOMPARE(row->titleLabel()->text(), u"Device time 09:05:07"_s);
        QCOMPARE(row->subtitleLabel()->text(),
                 u"Codes rejected? Codes depend on the clock. Make sure your device "
                 u"sets its time automatically."_s);
        // Moving the fake clock signals nothing by itself; the row changes at the next tick, when
        // it reads the clock again.
        f.clock->current += std::chrono::seconds(1);
        QVERIFY(QTest::qWaitFor([&] { return row->titleLabel()->text() == u"Device time 09:05:08"_s; }));
        // A jump of many hours instead of one second shows that the row reads the clock each time
        // and doesn't count seconds on its own.
        f.clock->current = localTime(23, 59, 59);
        QVERIFY(QTest::qWaitFor([&] { return row->titleLabel()->text() == u"Device time 23:59:59"_s; }));
    }

    void bridgeSectionFollowsTheServer() {
        SettingsFixture f;
        // One of the ports named in the message for a bridge that isn't running, 41984 to 41993;
        // the status row must show this very number.
        f.startBridge(41985);
        if (!f.bridge.server())
            QSKIP("port 41985 is taken on this machine");
        const QString a = extensionOrigin('a'), b = extensionOrigin('b');
        // Two browsers are paired, so that unpairing one can be seen to leave the other alone.
        f.vault().settings["bridgePairings"] =
            Json::array({Json{{"origin", a.toStdString()}, {"token", "t1"}},
                         Json{{"origin", b.toStdString()}, {"token", "t2"}}});
        waitForTask(f.vault().save());
        f.open();
        auto* status = f.find<SettingsRow>(u"bridgeStatusRow"_s);
        QCOMPARE(status->titleLabel()->text(), u"Ready for the browser extension"_s);
        QCOMPARE(status->subtitleLabel()->text(),
                 u"Listening on this computer only (127.0.0.1:41985). Works while Zendari Auth is open."_s);
        QList<SettingsRow*> paired = f.rows(u"pairedBrowserRow"_s);
        QCOMPARE(paired.size(), 2);
        QCOMPARE(paired[0]->subtitleLabel()->text(), u"Extension aaaaaaaa"_s);

        paired[0]->findChild<QPushButton*>(u"unpairButton"_s)->click();
        QVERIFY(QTest::qWaitFor([&] { return f.rows(u"pairedBrowserRow"_s).size() == 1; }));
        // The count alone would also be right if the wrong browser had been removed, so the row
        // that is left is checked to be the second one's.
        QCOMPARE(f.rows(u"pairedBrowserRow"_s)[0]->property("origin").toString(), b);
        QCOMPARE(f.storedSettings()["bridgePairings"].size(), 1u);
    }

    void bridgeNotRunningListsNoBrowsers() {
        SettingsFixture f;
        // Put in the vault's memory without saving, which is enough, as the screen works on this
        // same vault. The pairing has to exist, or the empty list below would prove nothing.
        f.vault().settings["bridgePairings"] =
            Json::array({Json{{"origin", extensionOrigin().toStdString()}, {"token", "t"}}});
        f.open();
        auto* status = f.find<SettingsRow>(u"bridgeStatusRow"_s);
        QCOMPARE(status->titleLabel()->text(), u"Not running"_s);
        QCOMPARE(status->subtitleLabel()->text(),
                 u"Ports 41984–41993 are all in use by other programs, so the "
                 u"extension can't connect. Restart your computer and try again."_s);
        QVERIFY(f.rows(u"pairedBrowserRow"_s).isEmpty());
    }

    void rowsBackAndAboutBox() {
        SettingsFixture f;
        f.open();
        for (const char* name : {"exportBackupRow", "importBackupRow", "exportPlainRow", "aboutNimseyRow"})
            QVERIFY2(f.find<SettingsRow>(QString::fromLatin1(name)), name);
        // A row that does something is a button to assistive tools; one that only informs is text.
        QAccessibleInterface* backupRow =
            QAccessible::queryAccessibleInterface(f.find<SettingsRow>(u"exportBackupRow"_s));
        QCOMPARE(backupRow->role(), QAccessible::Button);
        QVERIFY(
            backupRow->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QAccessibleInterface* timeRow =
            QAccessible::queryAccessibleInterface(f.find<SettingsRow>(u"deviceTimeRow"_s));
        QCOMPARE(timeRow->role(), QAccessible::StaticText);
        QVERIFY(timeRow->text(QAccessible::Name).startsWith(u"Device time"_s));
        QVERIFY(timeRow->actionInterface()->actionNames().isEmpty());
        // The fixture's vault has no accounts, so the export ends with a message and opens no
        // dialog.
        f.find<SettingsRow>(u"exportBackupRow"_s)->click();
        QVERIFY(QTest::qWaitFor([&] { return f.snack() == u"There are no accounts to back up yet."_s; }));

        f.find<SettingsRow>(u"aboutRow"_s)->click();
        auto* about = f.find<OverlayDialog>(u"aboutDialog"_s);
        QVERIFY(about);
        QCOMPARE(about->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Zendari Auth"_s);
        QCOMPARE(about->findChild<QLabel*>(u"aboutVersion"_s)->text(), u"0.1.0"_s);
        about->findChild<QPushButton*>(u"viewLicensesButton"_s)->click();
        QVERIFY(QTest::qWaitFor([&] { return f.find<OverlayDialog>(u"licensesDialog"_s) != nullptr; }));
        QCOMPARE(unnamedTabStops(f.find<OverlayDialog>(u"licensesDialog"_s)), QStringList());
        const QString licences = f.find<QLabel>(u"licensesText"_s)->text();
        for (const char* component :
             {"Qt", "OpenSSL", "ZXing-cpp", "QtKeychain", "QCoro", "nlohmann-json", "Material Symbols"})
            QVERIFY2(licences.contains(QString::fromLatin1(component)), component);
        // Qt's own box opens over the list and goes back to it.
        bool boxShown = false;
        // The timer is started before the click because Qt's box is modal and runs an event loop
        // of its own: click() doesn't return until the box is closed. The timer fires inside that
        // loop and closes it. If no box came up, boxShown stays false and the check after the
        // click fails.
        QTimer::singleShot(100, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxShown = true;
                box->close();
            }
        });
        f.find<OverlayDialog>(u"licensesDialog"_s)->findChild<QPushButton*>(u"aboutQtButton"_s)->click();
        QVERIFY(boxShown);
        QVERIFY(f.find<OverlayDialog>(u"licensesDialog"_s)->isVisible());
        f.find<OverlayDialog>(u"licensesDialog"_s)->findChild<QPushButton*>(u"closeButton"_s)->click();

        // The arrow calls the close callback directly, so the flag is checked without waiting.
        f.find<QToolButton>(u"backButton"_s)->click();
        QVERIFY(f.closed);
    }

    void aboutNimseyPageAndSupport() {
        SettingsFixture f;
        f.open();
        f.find<SettingsRow>(u"aboutNimseyRow"_s)->click();
        auto* page = qobject_cast<AboutNimseyScreen*>(f.navigator->currentWidget());
        QVERIFY(page);
        QCOMPARE(page->findChild<QLabel*>(u"aboutNimseyTitle"_s)->text(), u"About Nimsey"_s);
        QVERIFY(page->findChild<QLabel*>(u"aboutParagraph2"_s)
                    ->accessibleName()
                    .startsWith(u"I'm a big believer in privacy."_s));
        auto* signature = page->findChild<Signature*>();
        QCOMPARE(signature->accessibleName(), u"Signed, Nimsey"_s);
        QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(signature);
        QCOMPARE(picture->role(), QAccessible::Graphic);
        QCOMPARE(picture->text(QAccessible::Name), u"Signed, Nimsey"_s);
        QCOMPARE(unnamedTabStops(page), QStringList());
        page->findChild<QPushButton*>(u"supportButton"_s)->click();
        // Exactly one address was handed over, the page's own support address.
        QCOMPARE(f.opened, QStringList{AboutNimseyScreen::supportAddress()});
        page->findChild<QToolButton*>(u"backButton"_s)->click();
        QVERIFY(QTest::qWaitFor([&] { return f.navigator->currentWidget() == f.screen; }));
    }

    // The page's line heights are the size times 1.55 (15 px: 23.25 px) and 1.5 (12 px: 18 px), not Qt's
    // reading of a percentage against the font's own line spacing.
    void aboutPageLineHeights() {
        // The page stands alone here, with empty services, since only its labels are measured.
        AboutNimseyScreen page({});
        page.resize(480, 900);
        for (const auto& [name, line] :
             {std::pair{u"aboutParagraph2"_s, 23.25}, std::pair{u"credits"_s, 18.0}}) {
            auto* label = page.findChild<QLabel*>(name);
            QVERIFY(label);
            // At this width nothing wraps, which gives the height of one line; at 200 the same
            // text takes several.
            const int one = label->heightForWidth(100000); // a single line
            const int several = label->heightForWidth(200);
            // The count of lines is worked out from the expected height: 233 px at 23.25 px a line
            // is 10.02, so 10 lines.
            const int lines = int(std::lround(several / line));
            // Over several lines a small error in each adds up to one that can be seen.
            QVERIFY2(lines > 3, qPrintable(name));
            // This check is needed beside the next one. If lines were 27.9 px high, ten of them
            // would make 279 px, which is also exactly twelve lines of 23.25, and the check on
            // several lines would pass. A single line of 27.9 px doesn't.
            QVERIFY2(std::abs(one - line) <= 1.0, qPrintable(u"%1: %2 px a line"_s.arg(name).arg(one)));
            // Allows a pixel for rounding the whole and half a pixel for each line: 6 px over 10
            // lines.
            QVERIFY2(std::abs(several - lines * line) <= 1.0 + lines * 0.5,
                     qPrintable(u"%1: %2 px for %3 lines"_s.arg(name).arg(several).arg(lines)));
        }
    }

    void signaturePath_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QPointF>>("points"); // every element: the move, then control, control, end
        const QList<QPointF> one{{10, 20}, {1, 2}, {3, 4}, {5, 6}};
        // The first two numbers are the start; each six after that make one curve of two control
        // points and an end.
        QTest::newRow("a move and one curve") << u"M10 20 C1 2 3 4 5 6"_s << one;
        // Ten numbers: two for the start and six for a curve leave two, too few for another curve,
        // and these are dropped.
        QTest::newRow("two numbers left over") << u"M10 20 C1 2 3 4 5 6 7 8"_s << one;
        // Whatever isn't part of a number merely separates numbers, so the stray x and the
        // semicolon change nothing.
        QTest::newRow("commas, letters, spaces") << u"M 10,20  C1,2,x3 4 ,5;6"_s << one;
        QTest::newRow("negative and fractions")
            << u"M-1.5 -2 C0.25 1 -3 4 5.5 -6"_s << QList<QPointF>{{-1.5, -2}, {0.25, 1}, {-3, 4}, {5.5, -6}};
        QTest::newRow("a start point only") << u"M 7 8"_s << QList<QPointF>{{7, 8}};
    }
    void signaturePath() {
        QFETCH(QString, text);
        QFETCH(QList<QPointF>, points);
        const QPainterPath path = parseSignaturePath(text);
        // A start point and n curves give 1 + 3n elements.
        QCOMPARE(path.elementCount(), points.size());
        for (int i = 0; i < path.elementCount(); ++i)
            QCOMPARE(QPointF(path.elementAt(i)), points[i]);
        // The types are checked as well, because straight lines through the same points would give
        // the same positions.
        QCOMPARE(path.elementAt(0).type, QPainterPath::MoveToElement);
        if (path.elementCount() > 1)
            QCOMPARE(path.elementAt(1).type, QPainterPath::CurveToElement);
    }

    void signatureSlant() {
        const QTransform t = signatureTransform().toTransform();
        // The pivot stays where it is once the shear has been undone; a point above it leans right.
        const QPointF pivot = t.map(QPointF(160 - std::tan(-8 * M_PI / 180) * 66, 66));
        // The shear moves a point sideways by tan(-8°) times its y. At y = 66 that is about -9.28,
        // so the point starts at x = 169.28, lands on 160 and is then left alone by the turn,
        // whose centre it is. The tolerance is for rounding.
        QVERIFY(qAbs(pivot.x() - 160) < 1e-3 && qAbs(pivot.y() - 66) < 1e-3);
        const QPointF origin = t.map(QPointF(0, 0));
        // Shear leaves (0, 0) alone; the turn of -4 degrees about (160, 66) moves it.
        const double c = std::cos(-4 * M_PI / 180), s = std::sin(-4 * M_PI / 180);
        // Worked out, the origin goes to about (-4.21, 11.32). With the turn done before the shear
        // it would land elsewhere, so this fixes the order of the two steps.
        QVERIFY(qAbs(origin.x() - (160 + c * -160 - s * -66)) < 1e-3);
        QVERIFY(qAbs(origin.y() - (66 + s * -160 + c * -66)) < 1e-3);
    }

    void signatureSizeAndRepaintOnlyOnColourChange() {
        // Static, so that the lambda below can read it without capturing it and sees the new
        // colour at the next paint.
        static QColor colour = Qt::black;
        QWidget window;
        auto* sig = new Signature(
            200, [] { return colour; }, &window);
        QCOMPARE(sig->logicalSize().width(), 200.0);
        QVERIFY(qAbs(sig->logicalSize().height() - 70.30) < 0.005);
        // The height of 70.30 is rounded up to whole pixels, so the bottom of the strokes isn't
        // cut off.
        QCOMPARE(sig->size(), QSize(200, 71));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Waited for, as the window can count as exposed before the signature has had its first
        // paint.
        QTRY_COMPARE(sig->strokeRenders(), 1);
        // repaint() paints before it returns, where update() would only ask for it, so the count
        // can be compared on the next line.
        sig->repaint(); // a redraw in the same colour shows the same picture
        QCOMPARE(sig->strokeRenders(), 1);
        colour = Qt::white;
        sig->repaint();
        QCOMPARE(sig->strokeRenders(), 2);
        const QImage shot = sig->grab().toImage();
        bool drawn = false;
        // Looks for one pixel of the exact colour and stops at the first. Smoothed edges are
        // blends, so a match comes from the full colour. This shows that the new colour reached
        // the picture and not just the count of renders.
        for (int y = 0; y < shot.height() && !drawn; ++y)
            for (int x = 0; x < shot.width() && !drawn; ++x)
                drawn = shot.pixelColor(x, y) == QColor(Qt::white);
        QVERIFY(drawn);
    }
};

// Makes a full QApplication, which the widgets, focus and dialogs in these tests need.
QTEST_MAIN(TestSettings)
#include "test_settings.moc"
