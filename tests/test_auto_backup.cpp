// Automatic backups in a scratch folder with a clock the test moves: when files are written, which are
// kept, what a failing folder or secure storage does, that the files open with zendari-cli; and the home
// screen's reminder that changes are not backed up, through its states and a restart.

#include "core/auto_backup.h"
#include "core/backup_status.h"
#include "core/vault.h"
#include "core/wait.h"
#include "fakes/manual_clock.h"
#include "fakes/memory_clipboard.h"
#include "support/auto_backup_peer.h"
#include "support/cli_runner.h"
#include "support/flow_fixture.h"
#include "ui/backup_ui.h"
#include "ui/clipboard.h"
#include "ui/flow.h"
#include "ui/home.h"
#include "ui/lock_switch.h"
#include "ui/notice_banner.h"
#include "ui/settings.h"
#include "ui/settings_row.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>

using namespace zendari;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kPassphrase = u"correct horse battery"_s;

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A vault in a scratch folder (FlowFixture), its automatic backups into a folder of their own, a clock the
// test moves, and a home screen on demand.
struct Fixture : FlowFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QTemporaryDir backups;
    std::unique_ptr<AutoBackup> automatic;
    QStringList failures;
    CodeCopier copier{std::make_shared<MemoryClipboard>(), 10min};
    HomeScreen* home = nullptr;
    int added = 0;

    Fixture() { follow(); }

    // Automatic backups of the vault as it is now (again after a restart).
    void follow() {
        automatic = std::make_unique<AutoBackup>(*vault, AutoBackup::Options{storage, clock, 10min});
        QObject::connect(automatic.get(), &AutoBackup::failed,
                         [this](const QString& message) { failures << message; });
    }
    // The program closes and starts again on the same files.
    void restart() {
        delete home;
        home = nullptr;
        automatic.reset();
        vault = openVault(storage, dir.path());
        waitForTask(vault->load());
        follow();
        automatic->start();
    }
    void showHome(int width = 480) {
        window.resize(width, 720);
        home = new HomeScreen(*vault, {clock, &copier, &window, {}, {}, 1h}, &window);
        home->setBackUpNow([this] { return backUpNowFlow(home, &window, files, *vault, automatic.get()); });
        home->resize(width, 720);
        home->show();
        home->refresh();
    }
    bool reminderShown() {
        home->tick();
        auto* row = home->findChild<QWidget*>(u"backupReminderRow"_s);
        return row && row->isVisibleTo(home);
    }
    QPushButton* reminderButton(const QString& name) {
        return home->findChild<NoticeBanner*>(u"backupReminder"_s)->findChild<QPushButton*>(name);
    }

    void turnOn() { waitForTask(automatic->turnOn(backups.path(), kPassphrase)); }
    // One change to the accounts, saved as the screens save theirs.
    void change() {
        static const char* secrets[] = {"JBSWY3DPEHPK3PXP", "GEZDGNBVGY3TQOJQ", "MFRGGZDFMZTWQ2LK"};
        ++added;
        vault->accounts.append(std::make_shared<Account>(newId(), u"Site %1"_s.arg(added), u"alice"_s,
                                                         QString::fromLatin1(secrets[added % 3])));
        waitForTask(vault->saveChange());
    }
    QStringList written() const {
        return QDir(backups.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QString file(Timestamp t) const { return backups.filePath(AutoBackup::fileNameFor(t)); }
};

} // namespace

class TestAutoBackup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // File names are in local time: make it known.
        qputenv("TZ", "UTC");
        tzset();
    }

    void namesFilesByTheLocalTime() {
        QCOMPARE(AutoBackup::fileNameFor(fromUnixSeconds(1700000000)),
                 u"Zendari Auth backup 2023-11-14 221320.zendariauth"_s);
    }

    void aChangeWritesOneFileAfterTheDelayAndABurstOne() {
        Fixture f;
        f.change();
        QVERIFY(!AutoBackupTestPeer(f.automatic.get()).waiting()); // off: nothing waits
        f.turnOn(); // the first file at once
        const Timestamp start = f.clock->current;
        QCOMPARE(f.written(), QStringList{QFileInfo(f.file(start)).fileName()});

        f.clock->current += 1min;
        for (int i = 0; i < 3; ++i)
            f.change();
        AutoBackupTestPeer peer(f.automatic.get());
        QVERIFY(peer.waiting());
        QCOMPARE(f.written().size(), 1); // not before the delay
        QVERIFY(peer.fireDelay());
        QCOMPARE(f.written().size(), 2);
        QVERIFY(QFile::exists(f.file(start + 1min)));
        QVERIFY(!peer.waiting());

        // A change of the settings alone is no change of the accounts.
        f.vault->settings["theme"] = "dark";
        waitForTask(f.vault->save());
        QVERIFY(!peer.waiting());
        QVERIFY(!backupReminderDue(*f.vault));
        QVERIFY(f.failures.isEmpty());
    }

    void theFilesOpenWithTheCommandLineAndHoldTheAccounts() {
        Fixture f;
        f.change();
        f.change();
        f.turnOn();
        const CliRun run = runCli({u"backup-open"_s, f.file(f.clock->current)}, {}, kPassphrase);
        QVERIFY2(run.status == 0, qPrintable(run.err));
        const QJsonArray accounts = QJsonDocument::fromJson(run.out.toUtf8()).array();
        QCOMPARE(accounts.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(accounts[i].toObject()[u"id"_s].toString(), f.vault->accounts[i]->id);
            QCOMPARE(accounts[i].toObject()[u"secret"_s].toString(), f.vault->accounts[i]->secret);
        }
        QVERIFY(runCli({u"backup-open"_s, f.file(f.clock->current)}, {}, u"wrong passphrase"_s).status != 0);
    }

    void keepsTheNewestTwentyOfItsOwnFilesAndNoOneElses() {
        Fixture f;
        // Files it didn't write: a manual backup, one named as it names its own, and something else.
        const QString manual = f.backups.filePath(u"Zendari Auth backup 2023-11-01.zendariauth"_s);
        const QString lookalike = f.file(f.clock->current - 1h);
        const QString notes = f.backups.filePath(u"notes.txt"_s);
        for (const QString& path : {manual, lookalike, notes})
            write(path, "not ours");
        // Even one with the very name of its next file.
        const QString taken = f.file(f.clock->current);
        write(taken, "not ours");

        f.change();
        f.turnOn();
        QVERIFY(QFile::exists(f.backups.filePath(
            QFileInfo(taken).completeBaseName() + u" (2).zendariauth"_s))); // beside it, not over it
        AutoBackupTestPeer peer(f.automatic.get());
        for (int i = 0; i < 20; ++i) {
            f.clock->current += 1s;
            f.change();
            QVERIFY(peer.fireDelay());
        }
        // 21 written, the first of them deleted, the newest 20 kept.
        QStringList own = f.written();
        for (const QString& path : {manual, lookalike, notes, taken}) {
            QCOMPARE(contents(path), QByteArray("not ours"));
            own.removeAll(QFileInfo(path).fileName());
        }
        QCOMPARE(own.size(), AutoBackup::kKeptFiles);
        QVERIFY(!own.contains(QFileInfo(taken).completeBaseName() + u" (2).zendariauth"_s));
        QVERIFY(QFile::exists(f.file(f.clock->current)));
        QVERIFY(!QFile::exists(f.file(f.clock->current) + u".tmp"_s));
    }

    void aFailingFolderIsToldOnceAndLosesNothing_data() {
        QTest::addColumn<bool>("gone");
        QTest::newRow("read-only") << false;
        QTest::newRow("gone") << true;
    }
    void aFailingFolderIsToldOnceAndLosesNothing() {
        QFETCH(bool, gone);
        Fixture f;
        f.change();
        f.turnOn();
        const QString first = f.file(f.clock->current);
        const QByteArray firstBytes = contents(first);
        const QString away = f.backups.path() + u".away"_s;
        AutoBackupTestPeer peer(f.automatic.get());
        f.clock->current += 1min;
        if (gone) {
            QVERIFY(QDir().rename(f.backups.path(), away));
        } else {
            // Read-only; as root that alone stops nothing, so the file's place beside its name is taken too.
            QVERIFY(QDir().mkpath(f.file(f.clock->current) + u".tmp"_s));
            QFile::setPermissions(f.backups.path(), QFile::ReadOwner | QFile::ExeOwner);
        }
        f.change();
        QVERIFY(!peer.fireDelay());
        QCOMPARE(f.failures.size(), 1);
        QVERIFY2(f.failures[0].startsWith(u"An automatic backup couldn't be written"_s), qPrintable(f.failures[0]));
        QVERIFY(f.failures[0].contains(QDir::toNativeSeparators(f.backups.path())));
        QVERIFY(backupReminderDue(*f.vault));
        // The next change tries again, and a failure again isn't told again.
        f.change();
        QVERIFY(!peer.fireDelay());
        QCOMPARE(f.failures.size(), 1);
        // "Back up now" is the user's own request: its failure is told even so.
        QVERIFY(!waitForTask(f.automatic->backUpNow()));
        QCOMPARE(f.failures.size(), 2);
        QCOMPARE(f.failures[1], f.failures[0]);

        if (gone) {
            QVERIFY(QDir().rename(away, f.backups.path()));
        } else {
            QFile::setPermissions(f.backups.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QVERIFY(QDir(f.file(f.clock->current) + u".tmp"_s).removeRecursively());
        }
        QCOMPARE(contents(first), firstBytes); // nothing on disk was lost
        f.change();
        QVERIFY(peer.fireDelay());
        QVERIFY(!backupReminderDue(*f.vault));
        QCOMPARE(f.failures.size(), 2);
    }

    void secureStorageFailingIsTold() {
        Fixture f;
        f.change();
        f.turnOn();
        f.change();
        f.storage->failReads = true; // from here on, as a keyring that locked itself
        QVERIFY(!AutoBackupTestPeer(f.automatic.get()).fireDelay());
        QCOMPARE(f.failures.size(), 1);
        QVERIFY(f.failures[0].contains(u"secure storage"_s));
        // The key gone altogether: turning the feature off and on again is the way back.
        f.storage->failReads = false;
        f.storage->entries.remove(QString::fromLatin1(AutoBackup::kSecretName));
        // "Back up now" says so, though a failure of this run was told already.
        QVERIFY(!waitForTask(f.automatic->backUpNow()));
        QCOMPARE(f.failures.size(), 2);
        QVERIFY2(f.failures[1].contains(u"Turn \"Back up automatically\" off and on again"_s),
                 qPrintable(f.failures[1]));
    }

    void keepsTheDerivedKeyAndTurningOffRemovesIt() {
        Fixture f;
        f.change();
        const QString name = QString::fromLatin1(AutoBackup::kSecretName);
        f.turnOn();
        QVERIFY(f.storage->entries.contains(name));
        QVERIFY(!f.storage->entries[name].contains(kPassphrase)); // the key, never the passphrase
        QVERIFY(!QString::fromUtf8(contents(f.dir.filePath(u"vault.json"_s))).contains(kPassphrase));
        QVERIFY(f.automatic->isOn());
        waitForTask(f.automatic->turnOff());
        QVERIFY(!f.storage->entries.contains(name));
        QVERIFY(!f.automatic->isOn());
        QVERIFY(!f.storedSettings().contains("autoBackup"));
        f.change();
        QVERIFY(!AutoBackupTestPeer(f.automatic.get()).waiting());
        QCOMPARE(f.written().size(), 1); // what was written stays
    }

    void aStartAfterAnUnbackedChangeWritesAtOnce() {
        Fixture f;
        f.change();
        f.turnOn();
        f.clock->current += 1min;
        f.change(); // the program closes before the delay is over
        f.restart();
        QTRY_COMPARE_WITH_TIMEOUT(f.written().size(), 2, 10000);
        // Up to date: a start writes nothing.
        f.clock->current += 1min;
        f.restart();
        QTest::qWait(0);
        QVERIFY(!f.automatic->busy());
        QCOMPARE(f.written().size(), 2);
    }

    // The reminder through its states. Steps: add (an account), export (a manual backup), plain (the setup
    // links), auto (automatic backups on), fire (the delay is over), dismiss (its close button), restart,
    // clear (every account deleted).
    void reminder_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no accounts") << u""_s << false;
        QTest::newRow("changed") << u"add"_s << true;
        QTest::newRow("changed, then no accounts") << u"add clear"_s << false;
        QTest::newRow("backed up manually") << u"add export"_s << false;
        QTest::newRow("exported as setup links") << u"add plain"_s << false;
        QTest::newRow("changed after a backup") << u"add export add"_s << true;
        QTest::newRow("automatic, before its delay") << u"auto add"_s << true;
        QTest::newRow("backed up automatically") << u"auto add fire"_s << false;
        QTest::newRow("dismissed") << u"add dismiss"_s << false;
        QTest::newRow("dismissed, then changed again") << u"add dismiss add"_s << true;
        QTest::newRow("after a restart") << u"add restart"_s << true;
        QTest::newRow("dismissed, after a restart") << u"add dismiss restart"_s << false;
        QTest::newRow("backed up, after a restart") << u"add export restart"_s << false;
    }
    void reminder() {
        QFETCH(QString, steps);
        Fixture f;
        f.showHome();
        for (const QString& step : steps.split(u' ', Qt::SkipEmptyParts)) {
            if (step == u"add") {
                f.change();
            } else if (step == u"clear") {
                f.vault->accounts.clear();
                waitForTask(f.vault->save());
            } else if (step == u"export" || step == u"plain") {
                const bool plain = step == u"plain";
                f.files->answers = {f.path(plain ? u"links.txt"_s : u"mine.zendariauth"_s)};
                QCoro::Task<> flow = plain ? exportPlainFlow(f.screen, &f.window, f.files, *f.vault)
                                           : exportBackupFlow(f.screen, &f.window, f.files, *f.vault);
                if (plain)
                    f.press(u"plainExportDialog"_s, u"exportButton"_s);
                else
                    QVERIFY(f.answerPassphrase(kPassphrase, kPassphrase));
                waitForTask(std::move(flow));
            } else if (step == u"auto") {
                f.turnOn();
            } else if (step == u"fire") {
                QVERIFY(AutoBackupTestPeer(f.automatic.get()).fireDelay());
            } else if (step == u"dismiss") {
                QVERIFY(f.reminderShown());
                f.reminderButton(u"backupReminderClose"_s)->click();
                QTRY_VERIFY(runningFlows() == 0);
            } else if (step == u"restart") {
                f.restart();
                f.showHome();
            }
        }
        QTEST(f.reminderShown(), "shown");
    }

    void backUpNowWritesAtOnceOrExports() {
        Fixture f;
        f.showHome();
        f.change();
        QVERIFY(f.reminderShown());
        // Off: the export of a backup, as from the settings screen.
        f.files->answers = {f.path(u"mine.zendariauth"_s)};
        f.reminderButton(u"backUpNowButton"_s)->click();
        QVERIFY(f.answerPassphrase(kPassphrase, kPassphrase));
        QVERIFY(f.waitForSnack(u"Backup of 1 accounts saved."_s));
        QTRY_VERIFY(!f.reminderShown());

        // On: a file at once, with no question.
        f.turnOn();
        f.clock->current += 1min;
        f.change();
        QVERIFY(f.reminderShown());
        f.reminderButton(u"backUpNowButton"_s)->click();
        QVERIFY(f.waitForSnack(u"Backed up to %1."_s.arg(QDir::toNativeSeparators(f.backups.path()))));
        QVERIFY(QFile::exists(f.file(f.clock->current)));
        QTRY_VERIFY(!f.reminderShown());
    }

    // The settings screen's rows: on through the folder dialog and a new passphrase, the folder and time in
    // the subtitle, a change of folder, and off again.
    void theSettingsRowsTurnItOnAndOff() {
        Fixture f;
        f.change();
        SettingsScreen::Services s;
        s.clock = f.clock;
        s.files = f.files;
        s.overlayHost = &f.window;
        s.autoBackup = f.automatic.get();
        s.tick = 1h;
        auto* screen = new SettingsScreen(*f.vault, s, &f.window);
        screen->resize(480, 1200);
        screen->show();
        auto* row = screen->findChild<SettingsRow*>(u"autoBackupRow"_s);
        auto* toggle = screen->findChild<LockSwitch*>(u"autoBackupSwitch"_s);
        auto* change = screen->findChild<SettingsRow*>(u"autoBackupChangeRow"_s);
        QCOMPARE(row->subtitleLabel()->text(), u"Off"_s);
        QVERIFY(!change->isVisibleTo(screen));

        // Cancelling the folder dialog changes nothing, and leaves no empty proposed folder behind.
        toggle->click();
        QTRY_VERIFY(runningFlows() == 0);
        QCOMPARE(f.files->proposedNames, QStringList{AutoBackup::proposedFolder()});
        QVERIFY(!toggle->isChecked());

        f.files->answers = {f.backups.path()};
        toggle->click();
        QVERIFY(f.answerPassphrase(kPassphrase, kPassphrase));
        QTRY_VERIFY(toggle->isChecked());
        QTRY_VERIFY(runningFlows() == 0);
        QCOMPARE(f.written().size(), 1);
        QVERIFY(row->subtitleLabel()->text().startsWith(
            u"To %1 · last backup "_s.arg(QDir::toNativeSeparators(f.backups.path()))));
        QVERIFY(change->isVisibleTo(screen));

        // Another folder: the next files go there.
        QTemporaryDir other;
        f.files->answers = {other.path()};
        change->click();
        QVERIFY(f.answerPassphrase(u"another passphrase"_s, u"another passphrase"_s));
        QTRY_VERIFY(runningFlows() == 0);
        QCOMPARE(f.automatic->folder(), other.path());
        QCOMPARE(QDir(other.path()).entryList(QDir::Files).size(), 1);

        toggle->click();
        QTRY_VERIFY(runningFlows() == 0);
        QVERIFY(!toggle->isChecked());
        QVERIFY(!f.storage->entries.contains(QString::fromLatin1(AutoBackup::kSecretName)));
        QCOMPARE(row->subtitleLabel()->text(), u"Off"_s);
        QVERIFY(!change->isVisibleTo(screen));
    }

    void theReminderCoversNoCardAndNotTheButton_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 480;
        QTest::newRow("wide") << 1000;
    }
    void theReminderCoversNoCardAndNotTheButton() {
        QFETCH(int, width);
        Fixture f;
        for (int i = 0; i < 6; ++i)
            f.change();
        f.showHome(width);
        QVERIFY(f.reminderShown());
        auto* banner = f.home->findChild<NoticeBanner*>(u"backupReminder"_s);
        const QRect reminder(banner->mapTo(f.home, QPoint()), banner->size());
        QWidget* cards = f.home->cardsView()->viewport();
        QVERIFY(!reminder.intersects(QRect(cards->mapTo(f.home, QPoint()), cards->size())));
        auto* fab = f.home->findChild<QPushButton*>(u"fab"_s);
        if (fab->isVisibleTo(f.home))
            QVERIFY(!reminder.intersects(fab->geometry()));
        QVERIFY(banner->height() <= 64); // one slim line
    }
};

QTEST_MAIN(TestAutoBackup)
#include "test_auto_backup.moc"
