// The import flows offscreen, against a vault in a scratch folder: Google Authenticator's export with its
// confirmation, and the merge with its report.

#include "core/google_migration.h"
#include "support/migration_link.h"
#include "support/screen_fixture.h"
#include "test_support.h"
#include "ui/file_dialogs.h"
#include "ui/import_flows.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

const QByteArray kOtherSecret = "another secret";

// The slash is added even when one side is empty, so an account without an issuer gives "/alice"
// and one without a label gives "Shop/". List order is kept, so the comparisons below check order
// as well.
QStringList labels(const QList<AccountPtr>& accounts) {
    QStringList out;
    for (const AccountPtr& a : accounts)
        out << a->issuer + u'/' + a->label;
    return out;
}

} // namespace

// The import cases start a flow, keep it in a local, answer its dialog if there is one, and wait
// for finished(flow) before reading results. The vault in memory, the saved copy and the snack
// text are checked separately, because a flow could get one right and another wrong.
class TestBackupUi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void googleImportConfirmsThenMerges() {
        ScreenFixture f;
        QWidget screen;
        // The three entries cover label only, both names, and issuer only, which the dialog lists
        // as "alice", "Shop (alice)" and "Shop". Their secrets differ, so sharing a name doesn't
        // make any of them a duplicate.
        const QString link = migrationLinkOf({migrationOtp(u"alice"_s, u""_s, "secret one"),
                                              migrationOtp(u"alice"_s, u"Shop"_s, "secret two"),
                                              migrationOtp(u""_s, u"Shop"_s, "secret three")});
        auto flow = importGoogleFlow(&screen, &f.window, *f.vault, link);
        OverlayDialog* d = f.dialog(u"googleImportDialog"_s);
        QVERIFY(d);
        QCOMPARE(d->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Import 3 from Google Authenticator?"_s);
        QCOMPARE(d->findChild<QLabel*>(u"googleImportLines"_s)->text(), u"• alice\n• Shop (alice)\n• Shop"_s);
        QCOMPARE(d->findChild<QLabel*>(u"googleImportNote"_s)->text(),
                 u"If Google Authenticator showed more than one QR code, scan each of them."_s);
        f.press(d, u"importButton"_s);
        QVERIFY(finished(flow));
        QCOMPARE(labels(f.saved()), (QStringList{u"/alice"_s, u"Shop/alice"_s, u"Shop/"_s}));
        QCOMPARE(f.snack(), u"Imported 3."_s);

        // The same export again: nothing new, and the vault is still saved.
        f.vault->settings["marker"] = 1;
        auto again = importGoogleFlow(&screen, &f.window, *f.vault, link);
        f.press(f.dialog(u"googleImportDialog"_s), u"importButton"_s);
        QVERIFY(finished(again));
        QCOMPARE(f.vault->accounts.size(), 3);
        QCOMPARE(f.snack(), u"Imported 0, skipped 3 already in your list."_s);
        // The marker was set only in memory, so reading back 1 instead of the default 0 proves
        // that the second run wrote the vault.
        QCOMPARE(f.savedSettings().value("marker", 0), 1);
    }

    // File dialogs open in the documents folder the first time, then where the last file was chosen, and
    // back in the documents folder when that folder has gone since.
    void fileDialogsStartWhereTheUserWasLast() {
        // The documents folder, or the home folder where there is none (a dialog would take a missing folder
        // for a file name).
        QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!QFileInfo(documents).isDir())
            documents = QDir::homePath();
        FolderMemory folders;
        QCOMPARE(folders.startFolder(), documents);
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkpath(u"pictures"_s));
        // Only the folder exists, not code.png: remember() takes a file's path, and startFolder()
        // gives the folder holding it.
        folders.remember(scratch.filePath(u"pictures/code.png"_s));
        QCOMPARE(folders.startFolder(), scratch.filePath(u"pictures"_s));
        // This folder was never created, so the answer falls back to documents, not to the earlier
        // "pictures", which still exists.
        folders.remember(scratch.filePath(u"gone/backup.zendariauth"_s));
        QCOMPARE(folders.startFolder(), documents);
    }

    void mergeReportsAddedAndSkipped() {
        ScreenFixture f;
        QWidget screen;
        const AccountPtr kept = f.addAccount(u"Kept"_s, u"k"_s, u"JBFHX9CSUMMI2IFV"_s);
        // Only the secret matches the kept account; id, issuer and label all differ. The skip
        // therefore rests on the secret, and "Kept/k" must survive under its own name.
        auto sameSecret = std::make_shared<Account>(newId(), u"Twin"_s, u"t"_s, u"JBFHX9CSUMMI2IFV"_s);
        auto fresh = std::make_shared<Account>(newId(), u"New"_s, u"n"_s, u"GEZDGNBVGY3TQOJQ"_s);
        auto flow = _mergeAndReport(&screen, &f.window, *f.vault, {sameSecret, fresh});
        QVERIFY(finished(flow));
        QCOMPARE(f.snack(), u"Imported 1, skipped 1 already in your list."_s);
        QCOMPARE(labels(f.saved()), (QStringList{u"Kept/k"_s, u"New/n"_s}));
    }

    // Cancel, a click beside the dialog and Escape all end the flow with nothing merged or said.
    void googleImportDeclined_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << u"cancel"_s;
        QTest::newRow("barrier") << u"barrier"_s;
        QTest::newRow("escape") << u"escape"_s;
        QTest::newRow("screen closed, then Import") << u"closed"_s;
    }
    void googleImportDeclined() {
        QFETCH(QString, how);
        ScreenFixture f;
        // Allocated on the heap because the last row deletes it midway; in the other rows its
        // parent, the window, frees it.
        auto* screen = new QWidget(&f.window);
        auto flow = importGoogleFlow(screen, &f.window, *f.vault, migrationLinkOf({migrationOtp()}));
        OverlayDialog* d = f.dialog(u"googleImportDialog"_s);
        QVERIFY(d);
        if (how == u"cancel")
            f.press(d, u"cancelButton"_s);
        else if (how == u"barrier")
            QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3));
        else if (how == u"escape")
            QTest::keyClick(d, Qt::Key_Escape);
        else {
            // The dialog outlives the screen, so Import can still be pressed, yet the flow must
            // end without merging.
            delete screen;
            f.press(d, u"importButton"_s);
        }
        QVERIFY(finished(flow));
        QVERIFY(f.vault->accounts.isEmpty());
        QVERIFY(f.saved().isEmpty());
        QCOMPARE(f.snack(), QString());
    }

    void unreadableLinkIsReportedWithoutADialog() {
        ScreenFixture f;
        QWidget screen;
        // A whole entry is followed by a field header announcing 127 bytes that never come. The
        // good entry must not be imported on its own.
        const QString link = migrationLink(Proto{}.data(1, migrationOtp().bytes).raw("\x0a\x7f").bytes);
        // Parsing the link directly supplies the expected text, so the test follows the parser's
        // wording. The next check makes sure that parsing really failed.
        const QString message = formatErrorOf([&] { parseGoogleMigration(link); });
        QVERIFY(message != u"(no error)"_s);
        auto flow = importGoogleFlow(&screen, &f.window, *f.vault, link);
        QVERIFY(finished(flow));
        QVERIFY(f.noDialogOpen());
        QCOMPARE(f.snack(), message);
        QVERIFY(f.vault->accounts.isEmpty());
    }
};

// These tests create widgets, which need the full application object that this macro sets up.
QTEST_MAIN(TestBackupUi)
#include "test_backup_ui.moc"
