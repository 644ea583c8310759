// The backup flows through their real dialogs, with real key derivations and real files: the passphrase
// rules, exporting and importing, the refusals, the plain export, writing safely, and the Gate's restore.

#include "core/async_event.h"
#include "core/backup.h"
#include "core/otpauth_uri.h"
#include "support/bridge_fixture.h"
#include "support/flow_fixture.h"
#include "ui/backup_ui.h"
#include "ui/busy.h"
#include "ui/file_delivery.h"
#include "ui/flow.h"
#include "ui/gate.h"
#include "ui/navigator.h"
#include "ui/passphrase_dialog.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStringEncoder>
#include <csignal>
#ifndef Q_OS_WIN
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

const QString kNotABackup = u"That file isn't a Zendari Auth backup."_s;
const QString kWrong = u"Wrong passphrase, or the backup file is damaged."_s;
const QString kNewer =
    u"This backup was made by a newer version of Zendari Auth. Update the app and try again."_s;

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A real backup of `accounts` under `passphrase`.
QByteArray backupOf(const QList<AccountPtr>& accounts, const QString& passphrase) {
    return waitForTask(exportBackup(accounts, passphrase)).toUtf8();
}

QStringList labelsOf(const QList<AccountPtr>& accounts) {
    QStringList out;
    for (const AccountPtr& a : accounts)
        out << a->issuer;
    return out;
}

} // namespace

class TestBackupFlows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void passphraseRules_data() {
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("again");
        QTest::addColumn<QString>("error"); // empty: accepted
        const QString tooShort = u"Use at least 8 characters. A few random words works well."_s;
        QTest::newRow("new, 7 characters") << true << u"1234567"_s << u"1234567"_s << tooShort;
        QTest::newRow("new, 8 and a different second")
            << true << u"12345678"_s << u"12345679"_s << u"The two passphrases don't match."_s;
        QTest::newRow("new, empty") << true << QString() << QString() << tooShort;
        QTest::newRow("new, spaces kept") << true << u" two words "_s << u" two words "_s << QString();
        QTest::newRow("old, empty") << false << QString() << QString() << u"Type the passphrase."_s;
        QTest::newRow("old, one character") << false << u"x"_s << QString() << QString();
    }
    void passphraseRules() {
        QFETCH(bool, isNew);
        QFETCH(QString, first);
        QFETCH(QString, again);
        QFETCH(QString, error);
        FlowFixture f;
        QCoro::Task<std::optional<QString>> asking = _askPassphrase(&f.window, isNew);
        OverlayDialog* d = f.dialog(u"passphraseDialog"_s);
        QVERIFY(d);
        auto* field = d->findChild<QLineEdit*>(u"passphraseField"_s);
        QCOMPARE(f.window.focusWidget(), field);
        QCOMPARE(d->findChild<QLineEdit*>(u"passphraseAgainField"_s) != nullptr, isNew);

        // Enter in a field does not submit.
        QTest::keyClicks(field, u"abc"_s);
        QCOMPARE(field->displayText(), u"•••"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QTest::qWait(10);
        QVERIFY(d->isVisible());

        auto* errorLabel = d->findChild<QLabel*>(u"passphraseError"_s);
        f.answerPassphrase(first, isNew ? std::optional(again) : std::nullopt);
        if (error.isEmpty()) {
            QCOMPARE(waitForTask(std::move(asking)), std::optional(first));
            return;
        }
        QTest::qWait(10);
        QVERIFY(d->isVisible());
        QCOMPARE(errorLabel->text(), error);
        QCOMPARE(field->text(), first); // the fields keep their text
        d->findChild<QPushButton*>(u"cancelButton"_s)->click();
        QCOMPARE(waitForTask(std::move(asking)), std::nullopt);
    }

    // Under the program's own style sheet too, a passphrase shows as "•", not the style's "●".
    void thePassphraseMaskIsABulletUnderTheTheme() {
        applyTheme(resolveTheme(u"dark"_s, true));
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        FlowFixture f;
        QCoro::Task<std::optional<QString>> asking = _askPassphrase(&f.window, true);
        OverlayDialog* d = f.dialog(u"passphraseDialog"_s);
        QVERIFY(d);
        for (const char* name : {"passphraseField", "passphraseAgainField"}) {
            auto* field = d->findChild<QLineEdit*>(QString::fromLatin1(name));
            QTest::keyClicks(field, u"abc"_s);
            QCOMPARE(field->displayText(), u"•••"_s);
        }
        d->findChild<QPushButton*>(u"cancelButton"_s)->click();
        QCOMPARE(waitForTask(std::move(asking)), std::nullopt);
    }

    void exportThenReimportSkipsEveryAccount() {
        FlowFixture f;
        f.addAccounts(5);
        const QString target = f.path(u"mine.zendariauth"_s);
        f.files->answers = {target};
        QCoro::Task<> exporting = exportBackupFlow(f.screen, &f.window, f.files, *f.vault);
        QVERIFY(f.answerPassphrase(u"correct horse"_s, u"correct horse"_s));
        QVERIFY(f.waitForSnack(u"Backup of 5 accounts saved."_s));
        waitForTask(std::move(exporting));
        QCOMPARE(f.files->proposedNames,
                 QStringList{u"Zendari Auth backup "_s + _today() + u".zendariauth"_s});
        QCOMPARE(f.files->filters, QStringList{QString()});
        QVERIFY(!readFile(target).startsWith("\xEF\xBB\xBF"));

        // The same backup into the same vault: nothing added, and the vault is saved all the same.
        QFile::remove(f.path(u"vault.json"_s));
        f.files->answers = {target};
        QCoro::Task<> importing = importBackupFlow(f.screen, &f.window, f.files, *f.vault);
        QVERIFY(f.answerPassphrase(u"correct horse"_s));
        QVERIFY(f.waitForSnack(u"Imported 0, skipped 5 already in your list."_s));
        waitForTask(std::move(importing));
        QCOMPARE(f.vault->accounts.size(), 5);
        QVERIFY(QFile::exists(f.path(u"vault.json"_s)));
    }

    void oneAccountIntoAnotherVault() {
        FlowFixture from;
        from.addAccounts(1);
        const QString target = from.path(u"one.zendariauth"_s);
        from.files->answers = {target};
        QCoro::Task<> exporting = exportBackupFlow(from.screen, &from.window, from.files, *from.vault);
        from.answerPassphrase(u"12345678"_s, u"12345678"_s);
        QVERIFY(from.waitForSnack(u"Backup of 1 accounts saved."_s));
        waitForTask(std::move(exporting));

        FlowFixture to;
        to.addAccounts(2, u"Other"_s, 3);
        to.files->answers = {target};
        QCoro::Task<> importing = importBackupFlow(to.screen, &to.window, to.files, *to.vault);
        to.answerPassphrase(u"12345678"_s);
        QVERIFY(to.waitForSnack(u"Imported 1."_s));
        waitForTask(std::move(importing));
        QCOMPARE(labelsOf(to.vault->accounts), (QStringList{u"Other1"_s, u"Other2"_s, u"Site1"_s}));
    }

    void wrongPassphraseAsksAgainUntilCancelled() {
        FlowFixture f;
        f.addAccounts(1);
        const QString file = f.path(u"b.zendariauth"_s);
        writeFile(file, backupOf(f.vault->accounts, u"the right one"_s));
        FlowFixture other;
        other.files->answers = {file};
        QCoro::Task<> importing = importBackupFlow(other.screen, &other.window, other.files, *other.vault);
        for (const QString& guess : {u"wrong"_s, u"also wrong"_s}) {
            const QPointer<OverlayDialog> d = other.answerPassphrase(guess);
            QVERIFY(d);
            QVERIFY(other.waitForSnack(kWrong));
            QVERIFY(QTest::qWaitFor([&] { return !d || !d->isVisible(); }));
            QVERIFY(other.dialog(u"passphraseDialog"_s)); // asked again
        }
        other.press(u"passphraseDialog"_s, u"cancelButton"_s);
        waitForTask(std::move(importing));
        QVERIFY(other.vault->accounts.isEmpty());
        QCOMPARE(other.files->titles.size(), 1); // the file was chosen once
    }

    // Files refused before a passphrase is asked, and files refused after "OK" without a second prompt.
    void refusedFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("asksPassphrase");
        QTest::addColumn<QString>("message");
        QTest::newRow("UTF-16 with a byte-order mark") << u"utf16bom"_s << false << kNotABackup;
        QTest::newRow("UTF-16 without one") << u"utf16"_s << false << kNotABackup;
        QTest::newRow("a picture") << u"picture"_s << false << kNotABackup;
        QTest::newRow("200 MB") << u"huge"_s << false << kNotABackup;
        QTest::newRow("a folder") << u"folder"_s << false << kNotABackup;
        QTest::newRow("UTF-8 byte-order mark before a real backup") << u"bom"_s << true << kNotABackup;
        QTest::newRow("made by a newer version") << u"newer"_s << true << kNewer;
    }
    void refusedFiles() {
        QFETCH(QString, kind);
        QFETCH(bool, asksPassphrase);
        QFETCH(QString, message);
        FlowFixture f;
        f.addAccounts(2);
        const QByteArray backup = backupOf(f.vault->accounts, u"passphrase"_s);
        QString file = f.path(u"file"_s);
        if (kind == u"utf16bom" || kind == u"utf16") {
            QStringEncoder encoder(QStringConverter::Utf16LE, kind == u"utf16bom"
                                                                  ? QStringConverter::Flag::WriteBom
                                                                  : QStringConverter::Flag::Default);
            writeFile(file, encoder.encode(QString::fromUtf8(backup)));
        } else if (kind == u"picture") {
            file = QStringLiteral(TEST_DATA_DIR "/photo.jpg");
        } else if (kind == u"huge") {
            QFile big(file);
            QVERIFY(big.open(QIODevice::WriteOnly));
            QVERIFY(big.resize(200LL * 1024 * 1024)); // sparse: nothing is really written
        } else if (kind == u"folder") {
            file = f.dir.path();
        } else if (kind == u"bom") {
            writeFile(file, "\xEF\xBB\xBF" + backup);
        } else if (kind == u"newer") {
            writeFile(file, QByteArray(backup).replace("\"v\": 1", "\"v\": 2"));
        }

        FlowFixture to;
        to.files->answers = {file};
        QCoro::Task<> importing = importBackupFlow(to.screen, &to.window, to.files, *to.vault);
        if (asksPassphrase)
            QVERIFY(to.answerPassphrase(u"passphrase"_s));
        QVERIFY(to.waitForSnack(message));
        waitForTask(std::move(importing));
        QVERIFY(!to.dialogShown(u"passphraseDialog"_s)); // not asked (again)
        QVERIFY(to.vault->accounts.isEmpty());
    }

    void plainExportOfTwoAccounts() {
        FlowFixture f;
        f.addAccounts(2);
        const QString target = f.path(u"links.txt"_s);

        // "Cancel" stops before any file dialog.
        QCoro::Task<> cancelled = exportPlainFlow(f.screen, &f.window, f.files, *f.vault);
        OverlayDialog* warning = f.dialog(u"plainExportDialog"_s);
        QVERIFY(warning);
        QCOMPARE(warning->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Export unencrypted?"_s);
        f.press(u"plainExportDialog"_s, u"cancelButton"_s);
        waitForTask(std::move(cancelled));
        QVERIFY(f.files->titles.isEmpty());

        f.files->answers = {target};
        QCoro::Task<> exporting = exportPlainFlow(f.screen, &f.window, f.files, *f.vault);
        f.press(u"plainExportDialog"_s, u"exportButton"_s);
        waitForTask(std::move(exporting));
        const QByteArray expected =
            (toOtpauthUri(*f.vault->accounts[0]) + u'\n' + toOtpauthUri(*f.vault->accounts[1]) + u'\n')
                .toUtf8();
        QCOMPARE(readFile(target), expected);
        QCOMPARE(f.files->proposedNames, QStringList{u"Zendari Auth setup links "_s + _today() + u".txt"_s});
        QCOMPARE(QFile(target).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        QVERIFY(f.snack().isEmpty()); // no message either way
    }

    void emptyVaultHasNothingToExport() {
        FlowFixture f;
        waitForTask(exportBackupFlow(f.screen, &f.window, f.files, *f.vault));
        QCOMPARE(f.snack(), u"There are no accounts to back up yet."_s);
        waitForTask(exportPlainFlow(f.screen, &f.window, f.files, *f.vault));
        QCOMPARE(f.snack(), u"There are no accounts to export yet."_s);
        QVERIFY(!f.dialogShown(u"passphraseDialog"_s));
    }

    // A save that fails (a read-only folder, or a write cut short) tells the user and leaves the old file.
    void failedSaveKeepsTheOldFile_data() {
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("read-only folder") << true;
        QTest::newRow("write cut short") << false;
    }
    void failedSaveKeepsTheOldFile() {
#ifdef Q_OS_WIN
        QSKIP("cutting a write short needs a file-size limit, which Windows doesn't have");
#else
        QFETCH(bool, readOnlyFolder);
        if (readOnlyFolder && geteuid() == 0)
            QSKIP("root writes into read-only folders");
        FlowFixture f;
        f.addAccounts(5);
        QTemporaryDir outDir;
        const QString target = outDir.filePath(u"old.zendariauth"_s);
        writeFile(target, "the older backup");
        f.files->answers = {target};

        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCoro::Task<> exporting = exportBackupFlow(f.screen, &f.window, f.files, *f.vault);
        f.answerPassphrase(u"long enough"_s, u"long enough"_s);
        if (readOnlyFolder) {
            QFile::setPermissions(outDir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        } else {
            QVERIFY(QTest::qWaitFor([&] { return f.window.findChild<QWidget*>(u"busy"_s) != nullptr; }));
            rlimit small = before;
            small.rlim_cur = 300; // the backup is longer: its write stops part-way
            setrlimit(RLIMIT_FSIZE, &small);
        }
        bool done = false;
        QWidget* host = &f.window;
        runFlow(host, std::move(exporting), [&] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        QFile::setPermissions(outDir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QCOMPARE(f.snack(),
                 u"Couldn't save \"old.zendariauth\" there. Choose another folder and try again."_s);
        QCOMPARE(readFile(target), QByteArray("the older backup"));
        QCOMPARE(QDir(outDir.path()).entryList(QDir::Files), QStringList{u"old.zendariauth"_s});
#endif
    }

    void busyOverlayStaysUntilTheWorkEnds() {
        FlowFixture f;
        auto work = [](AsyncEvent& e, bool fail) -> QCoro::Task<int> {
            co_await e;
            if (fail)
                throw BackupException(u"nope"_s);
            co_return 7;
        };
        for (const bool fail : {false, true}) {
            AsyncEvent release;
            QCoro::Task<int> inner = work(release, fail);
            QCoro::Task<int> running = _busy(&f.window, u"Unlocking backup…"_s, std::move(inner));
            auto* busy = f.window.findChild<QWidget*>(u"busy"_s);
            QVERIFY(busy && busy->isVisible());
            QCOMPARE(busy->findChild<QLabel*>(u"busyText"_s)->text(), u"Unlocking backup…"_s);
            QTest::keyClick(busy, Qt::Key_Escape);
            QTest::mouseClick(busy, Qt::LeftButton, {}, QPoint(2, 2));
            QTest::qWait(10);
            QVERIFY(busy->isVisible());
            release.set();
            if (fail)
                QVERIFY_THROWS_EXCEPTION(BackupException, waitForTask(std::move(running)));
            else
                QCOMPARE(waitForTask(std::move(running)), 7);
            QVERIFY(QTest::qWaitFor([&] { return !f.window.findChild<QWidget*>(u"busy"_s); }));
        }
    }

    // The Gate's "Restore from backup": the backup's accounts in its order; settings and pairings gone.
    void restoreFromTheGate() {
        FlowFixture source;
        source.addAccounts(3);
        std::reverse(source.vault->accounts.begin(), source.vault->accounts.end());
        const QString file = source.path(u"r.zendariauth"_s);
        writeFile(file, backupOf(source.vault->accounts, u"restore me"_s));

        FlowFixture f; // a vault whose key has gone missing
        f.vault->settings = Json{{"theme", "mint"}, {"lock", true}, {"bridgePairings", Json::array()}};
        waitForTask(f.vault->save());
        f.storage->entries.clear();
        ThemeChoice theme;
        auto* navigator = new Navigator(&f.window);
        navigator->resize(480, 720);
        Gate::Services s;
        s.storage = f.storage;
        s.vaultDirectory = f.dir.path();
        s.clock = std::make_shared<ManualClock>();
        s.theme = &theme;
        auto files = f.files;
        s.pickAndOpenBackup = [files](QWidget* host) { return pickAndOpenBackup(host, host, files); };
        auto* gate = new Gate(s, navigator, &f.window);
        navigator->push(gate);
        navigator->show();
        QVERIFY(QTest::qWaitFor([&] { return gate->state() == Gate::State::error; }));

        f.files->answers = {file};
        f.window.findChild<QPushButton*>(u"restoreButton"_s)->click();
        QVERIFY(f.answerPassphrase(u"restore me"_s));
        QVERIFY(f.dialog(u"restoreDialog"_s, 10000));
        f.press(u"restoreDialog"_s, u"restoreConfirmButton"_s);
        QVERIFY(QTest::qWaitFor([&] { return gate->state() == Gate::State::home; }, 10000));
        QCOMPARE(labelsOf(gate->vault()->accounts), (QStringList{u"Site3"_s, u"Site2"_s, u"Site1"_s}));
        QCOMPARE(f.storedSettings().dump(), std::string(R"({"lock":false})"));
        QCOMPARE(theme.value(), u"auto"_s);
    }
};

QTEST_MAIN(TestBackupFlows)
#include "test_backup_flows.moc"
