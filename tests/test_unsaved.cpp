// Changes whose save failed, through the whole program offscreen (the root, the Gate and the real home, add
// and settings screens): every kind of change is kept in memory and shown, flagged by the notice across the
// top of the window, "Try again" saves it once the storage works, "Export a backup" works meanwhile, and the
// window asks before it closes on such changes.

#include "core/backup.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/memory_secure_storage.h"
#include "support/gate_peer.h"
#include "support/home_screen_peer.h"
#include "support/migration_link.h"
#include "support/overlay_lookup.h"
#include "support/whole_app.h"
#include "ui/add.h"
#include "ui/app.h"
#include "ui/flow.h"
#include "ui/gate.h"
#include "ui/home.h"
#include "ui/lock_switch.h"
#include "ui/notice_banner.h"
#include "ui/overlay.h"
#include "ui/swatch_tile.h"
#include "ui/theme.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace zendari;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kLink = u"otpauth://totp/New:n?secret=MFRGGZDFMZTWQ2LK&issuer=New"_s;

// The whole program over two accounts on disk, wide (the menu moves cards).
struct AppFixture : WholeApp {
    QHash<QString, QString> keys; // the vault's key as stored before anything broke
    bool folderAway = false;

    AppFixture() {
        // On disk: a counter-based account and a time-based one.
        auto v = openVault(storage, dir.path());
        waitForTask(v->load());
        v->accounts << std::make_shared<Account>(newId(), u"A"_s, u"a"_s, u"JBSWY3DPEHPK3PXP"_s,
                                                 OtpType::hotp)
                    << std::make_shared<Account>(newId(), u"B"_s, u"b"_s, u"GEZDGNBVGY3TQOJQ"_s);
        v->settings = Json{{"lock", false}};
        waitForTask(v->save());
        keys = storage->entries;
    }

    void start() {
        build(QSize(1300, 720));
        window.show();
        QVERIFY(QTest::qWaitFor([&] { return app->gate()->state() == Gate::State::home; }, 5000));
    }

    Vault& vault() { return *app->gate()->vault(); }
    HomeScreen* home() { return window.findChild<HomeScreen*>(); }
    NoticeBanner* banner() { return app->unsavedBanner(); }
    OverlayDialog* dialog(const QString& name) { return waitForDialog(window, name); }
    void press(const QString& dialogName, const QString& button) {
        OverlayDialog* d = dialog(dialogName);
        QVERIFY2(d, qPrintable(dialogName));
        d->findChild<QPushButton*>(button)->click();
    }
    QString snack() const { return newestSnack(*app); }
    void settle() {
        QVERIFY(QTest::qWaitFor([] { return runningFlows() == 0; }));
        QCoreApplication::processEvents();
    }

    // The accounts and settings as a fresh start would read them, with the key as it was stored.
    std::unique_ptr<Vault> onDisk() const {
        auto stored = std::make_shared<MemorySecureStorage>();
        stored->entries = keys;
        auto v = openVault(stored, folderAway ? dir.path() + u".away"_s : dir.path());
        waitForTask(v->load());
        return v;
    }
    static QString snapshot(const Vault& v) {
        QStringList out;
        for (const AccountPtr& a : v.accounts)
            out << a->issuer + u'/' + a->label + u'#' + QString::number(a->counter);
        return out.join(u", "_s) + u" | "_s + QString::fromStdString(v.settings.dump());
    }

    void breakSaves(const QString& how) {
        if (how == u"key gone") {
            storage->entries.clear();
        } else if (how == u"keyring fails") {
            storage->failReads = storage->failWrites = true;
        } else { // the accounts folder can't be written: it became a file
            QDir().rename(dir.path(), dir.path() + u".away"_s);
            QFile blocker(dir.path());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            folderAway = true;
        }
    }
    void heal() {
        storage->entries = keys;
        storage->failReads = storage->failWrites = false;
        if (folderAway) {
            QFile::remove(dir.path());
            QDir().rename(dir.path() + u".away"_s, dir.path());
            folderAway = false;
        }
    }
    ~AppFixture() { heal(); }
};

QString expectedNotice(const QString& how) {
    if (how == u"key gone")
        return u"Your latest changes aren't saved: the key to your accounts file is gone from this device's "
               u"secure storage. Export a backup now so you don't lose them."_s;
    if (how == u"keyring fails")
        return u"Your latest changes aren't saved: Zendari Auth couldn't reach this device's secure storage. "
               u"Make sure your keyring is running and unlocked, then try again."_s;
    return u"Your latest changes aren't saved: Zendari Auth couldn't write to the folder that holds your "
           u"accounts. Make sure the disk isn't full or read-only, then try again."_s;
}

} // namespace

class TestUnsaved : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each change, made while saves fail: kept in memory and shown, the file as it was, the notice up with
    // the reason; "Try again" with the storage back saves it, and the notice goes.
    void aChangeWhoseSaveFailedIsShownFlaggedAndSavedLater_data() {
        QTest::addColumn<QString>("breaks");
        QTest::addColumn<QString>("change");
        for (const char* breaks : {"key gone", "keyring fails", "folder unwritable"})
            for (const char* change : {"add", "edit", "delete", "move", "next", "import", "theme", "lock"})
                QTest::addRow("%s: %s", breaks, change)
                    << QString::fromLatin1(breaks) << QString::fromLatin1(change);
    }
    void aChangeWhoseSaveFailedIsShownFlaggedAndSavedLater() {
        QFETCH(QString, breaks);
        QFETCH(QString, change);
        AppFixture f;
        f.start();
        const QString before = AppFixture::snapshot(*f.onDisk());
        QCOMPARE(AppFixture::snapshot(f.vault()), before);
        QVERIFY(!f.banner()->isVisible());
        const AccountPtr first = f.vault().accounts.first();

        f.breakSaves(breaks);
        if (change == u"add") {
            f.app->gate()->showScreen(u"add"_s);
            f.clipboard->content = kLink;
            f.window.findChild<AddRow*>(u"pasteRow"_s)->click();
            f.press(u"pasteDialog"_s, u"nextButton"_s);
            f.press(u"accountDialog"_s, u"confirmButton"_s);
        } else if (change == u"edit") {
            HomeScreenTestPeer(f.home()).runMenuEntry(0, u"edit"_s);
            OverlayDialog* d = f.dialog(u"accountDialog"_s);
            QVERIFY(d);
            d->findChild<QLineEdit*>(u"serviceField"_s)->setText(u"Edited"_s);
            d->findChild<QPushButton*>(u"confirmButton"_s)->click();
        } else if (change == u"delete") {
            HomeScreenTestPeer(f.home()).runMenuEntry(0, u"delete"_s);
            f.press(u"deleteDialog"_s, u"deleteButton"_s);
        } else if (change == u"move") {
            HomeScreenTestPeer(f.home()).runMenuEntry(0, u"later"_s);
        } else if (change == u"next") {
            runFlow(f.app, HomeScreenTestPeer(f.home()).nextHotp(first));
        } else if (change == u"import") {
            // Google Authenticator's export, merged in; the add screen then goes back to the accounts.
            f.app->gate()->showScreen(u"add"_s);
            f.clipboard->content = migrationLinkOf({migrationOtp(u"n"_s, u"New"_s, "a new secret")});
            f.window.findChild<AddRow*>(u"pasteRow"_s)->click();
            f.press(u"pasteDialog"_s, u"nextButton"_s);
            f.press(u"googleImportDialog"_s, u"importButton"_s);
        } else if (change == u"theme") {
            f.app->gate()->showScreen(u"settings"_s);
            f.window.findChild<SwatchTile*>(u"swatch-mint"_s)->click();
        } else if (change == u"lock") {
            f.app->gate()->showScreen(u"settings"_s);
            f.window.findChild<LockSwitch*>(u"switch"_s)->click();
        }
        QTRY_VERIFY(f.banner()->isVisible());
        f.settle();

        // The file holds what it did; memory holds the change, flagged as not saved, with the reason.
        const QString changed = AppFixture::snapshot(f.vault());
        QVERIFY2(changed != before, qPrintable(changed));
        QCOMPARE(AppFixture::snapshot(*f.onDisk()), before);
        QVERIFY(f.vault().hasUnsavedChanges());
        QCOMPARE(f.banner()->text(), expectedNotice(breaks));
        QVERIFY(!f.banner()->text().contains(u"restore"_s, Qt::CaseInsensitive));
        QVERIFY(f.banner()->findChild<QPushButton*>(u"retrySaveButton"_s)->isVisible());
        QVERIFY(f.banner()->findChild<QPushButton*>(u"exportUnsavedButton"_s)->isVisible());

        // What the screens show is what memory holds.
        if (change == u"theme") {
            QCOMPARE(f.app->theme()->value(), u"mint"_s);
            QVERIFY(f.window.findChild<SwatchTile*>(u"swatch-mint"_s)->isChecked());
        } else if (change == u"lock") {
            QVERIFY(f.window.findChild<LockSwitch*>(u"switch"_s)->isChecked());
            QVERIFY(f.vault().settings.value("lock", false) == true);
        } else {
            QTRY_COMPARE(f.app->gate()->state(), Gate::State::home);
            QTRY_VERIFY(f.home()->isVisible()); // the add screen closed once its account was in
            QCOMPARE(HomeScreenTestPeer(f.home()).visible(), f.vault().accounts);
            QCOMPARE(f.home()->cardsView()->model()->rowCount(), int(f.vault().accounts.size()));
            if (change == u"next")
                QCOMPARE(f.home()->cardContent(0, f.clock->current).kindLine, u"HOTP · 6 digits · #1"_s);
        }

        // A try while it still fails keeps the notice, and says so.
        f.banner()->findChild<QPushButton*>(u"retrySaveButton"_s)->click();
        f.settle();
        QVERIFY(f.banner()->isVisible());
        QCOMPARE(f.snack(), u"Your changes still couldn't be saved."_s);
        QCOMPARE(AppFixture::snapshot(*f.onDisk()), before);

        f.heal();
        f.banner()->findChild<QPushButton*>(u"retrySaveButton"_s)->click();
        QTRY_VERIFY(!f.banner()->isVisible());
        QVERIFY(!f.vault().hasUnsavedChanges());
        QCOMPARE(AppFixture::snapshot(*f.onDisk()), changed);
    }

    // With the key gone, "Export a backup" writes the accounts as they are in memory, unsaved change
    // included, under a passphrase.
    void exportABackupWhileChangesAreUnsaved() {
        AppFixture f;
        f.start();
        f.breakSaves(u"key gone"_s);
        HomeScreenTestPeer(f.home()).runMenuEntry(0, u"delete"_s);
        f.press(u"deleteDialog"_s, u"deleteButton"_s);
        QTRY_VERIFY(f.banner()->isVisible());

        const QString target = f.dir.filePath(u"kept.zendariauth"_s);
        f.files->answers = {target};
        f.banner()->findChild<QPushButton*>(u"exportUnsavedButton"_s)->click();
        OverlayDialog* d = f.dialog(u"passphraseDialog"_s);
        QVERIFY(d);
        d->findChild<QLineEdit*>(u"passphraseField"_s)->setText(u"long enough"_s);
        d->findChild<QLineEdit*>(u"passphraseAgainField"_s)->setText(u"long enough"_s);
        d->findChild<QPushButton*>(u"okButton"_s)->click();
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(target); }, 10000));
        f.settle();

        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<AccountPtr> inBackup =
            waitForTask(importBackup(QString::fromUtf8(file.readAll()), u"long enough"_s));
        QCOMPARE(inBackup.size(), 1);
        QCOMPARE(inBackup[0]->label, u"b"_s);
        QVERIFY(f.banner()->isVisible()); // a backup is not the accounts file: still not saved
    }

    // Locked, the notice goes with the accounts (its export would hand them out), and comes back with them.
    void theNoticeHidesWhileLocked() {
        AppFixture f;
        f.start();
        f.breakSaves(u"keyring fails"_s);
        f.app->gate()->showScreen(u"settings"_s);
        f.window.findChild<LockSwitch*>(u"switch"_s)->click();
        QTRY_VERIFY(f.banner()->isVisible());

        f.verifier->answer = false;
        GateTestPeer(f.app->gate()).awayFor(*f.clock, 31s);
        QTRY_COMPARE(f.app->gate()->state(), Gate::State::locked);
        f.settle();
        QVERIFY(!f.banner()->isVisible());

        f.verifier->answer = true;
        f.window.findChild<QPushButton*>(u"unlockButton"_s)->click();
        QTRY_COMPARE(f.app->gate()->state(), Gate::State::home);
        QVERIFY(f.banner()->isVisible());
    }

    // Closing the window with changes that aren't saved asks first; Cancel keeps the window.
    void closingAsksWhileChangesAreUnsaved() {
        AppFixture f;
        f.start();
        f.breakSaves(u"keyring fails"_s);
        HomeScreenTestPeer(f.home()).runMenuEntry(0, u"later"_s);
        QTRY_VERIFY(f.banner()->isVisible());

        QVERIFY(!f.window.close());
        OverlayDialog* d = f.dialog(u"unsavedCloseDialog"_s);
        QVERIFY(d);
        QCOMPARE(d->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Close without saving?"_s);
        QVERIFY(!f.window.close()); // asked again while the question is open: still one question
        QCOMPARE(f.window.findChildren<OverlayDialog*>(u"unsavedCloseDialog"_s).size(), 1);
        d->findChild<QPushButton*>(u"cancelButton"_s)->click();
        f.settle();
        QVERIFY(f.window.isVisible());

        QVERIFY(!f.window.close());
        f.press(u"unsavedCloseDialog"_s, u"closeAnywayButton"_s);
        QTRY_VERIFY(!f.window.isVisible());
    }

    void closingWithEverythingSavedAsksNothing() {
        AppFixture f;
        f.start();
        QVERIFY(f.window.close());
        QVERIFY(!f.window.findChild<OverlayDialog*>(u"unsavedCloseDialog"_s));
    }

    // The notice's buttons go under its sentence in a narrow window and beside it in a wide one, where under
    // it they left a row empty but for them; narrowed again, they go back under it.
    void theNoticeButtonsSitBesideTheSentenceWhenWide() {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* banner = new NoticeBanner(u"error"_s, &Palette::red, &window);
        column->addWidget(banner);
        column->addStretch();
        banner->setText(expectedNotice(u"keyring fails"_s));
        QPushButton* retry = banner->addButton(u"Try again"_s, "outlined", u"retrySaveButton"_s);
        auto* text = banner->findChild<QLabel*>(u"noticeText"_s);
        window.show();
        for (const auto& [width, beside] :
             {std::pair{480, false}, std::pair{1100, true}, std::pair{480, false}}) {
            window.resize(width, 720);
            QTRY_COMPARE(banner->width(), width);
            QCoreApplication::processEvents();
            const QRect sentence(text->mapTo(banner, QPoint()), text->size());
            const QRect button(retry->mapTo(banner, QPoint()), retry->size());
            QVERIFY2(button.right() < banner->width() && button.bottom() < banner->height(),
                     qPrintable(QString::number(width)));
            if (beside) {
                QVERIFY(button.left() > sentence.right());
                QVERIFY(button.top() < sentence.bottom());
            } else {
                QVERIFY(button.top() > sentence.bottom());
            }
        }
    }
};

QTEST_MAIN(TestUnsaved)
#include "test_unsaved.moc"
