// The add screen offscreen, over a real navigator and a vault in a scratch folder, with fakes for the file
// dialog, the clipboard and the screens: every way in, end to end into the saved file, and every refusal.

#include "core/backup.h"
#include "core/base32.h"
#include "fakes/fake_file_dialogs.h"
#include "fakes/fake_screen_grab.h"
#include "fakes/memory_clipboard.h"
#include "support/accessible_names.h"
#include "support/bridge_fixture.h"
#include "support/import_fixtures.h"
#include "support/migration_link.h"
#include "support/qr_picture.h"
#include "support/screen_fixture.h"
#include "ui/add.h"
#include "ui/flow.h"
#include "ui/navigator.h"
#include "ui/platform_words.h"

#include <QApplication>
#include <QDropEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

// The key as the vault stores it: upper case, no blanks, no padding. kLink spells out the same
// key, so the two have to change together, or the checks comparing a saved secret with kKey fail.
const QString kKey = u"JBFHX9CSUMMI2IFV"_s;
const QString kLink = u"otpauth://totp/ACME:alice@example.com?secret=JBFHX9CSUMMI2IFV&issuer=ACME"_s;

// Builds the whole setting for one test: a navigator with a plain page below the add screen, and
// the fakes a test fills before it chooses a row. The window, the vault and helpers such as
// dialog(), press(), snack() and saved() come from ScreenFixture. A QVERIFY that fails in one of
// the void helpers leaves only that helper; the test is marked as failed but runs on.
struct AddFixture : ScreenFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeFileDialogs> files = std::make_shared<FakeFileDialogs>();
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    std::shared_ptr<FakeScreenGrab> screens = std::make_shared<FakeScreenGrab>();
    // Holds the files a test writes and is removed together with the fixture.
    QTemporaryDir pictures;
    Navigator* navigator = nullptr;
    // Kept as a member so that a test can open a second add screen on the same fakes, as typedKeys
    // does.
    AddScreen::Services services;
    // Becomes null by itself once the screen is deleted, so open() can still be asked after the
    // navigator has let it go.
    QPointer<AddScreen> screen;

    AddFixture() {
        navigator = new Navigator(&window);
        navigator->resize(window.size());
        navigator->show();
        navigator->push(new QWidget); // stands for the home screen
        AddScreen::Services& s = services;
        s.clock = clock;
        s.files = files;
        s.clipboard = clipboard;
        s.screens = screens;
        // Dialogs hang on the window and not on the screen, so they stay open when the screen is
        // popped; aScreenGoneBeforeTheConfirmationAsksNothing depends on it.
        s.overlayHost = &window;
        // Popping uncovers the page pushed before, and that is what makes open() turn false.
        s.close = [this] { navigator->pop(); };
        screen = new AddScreen(*vault, s);
        navigator->push(screen);
        window.activateWindow();
        // Keyboard checks need the active window, but others can run without it, so a miss is only
        // a warning.
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("the window did not become active");
    }
    // Ctrl+V where the keyboard is: the list of the add screen.
    void ctrlV() {
        // Without a focused widget the key goes to the screen itself, so the shortcut is tried in
        // either case.
        QTest::keyClick(window.focusWidget() ? window.focusWidget() : screen.data(), Qt::Key_V,
                        Qt::ControlModifier);
    }

    // Two things make this false: the screen was deleted, which empties the QPointer, or another
    // page is the current one.
    bool open() const { return screen && navigator->currentWidget() == screen; }
    // Waits, since the closing may come only after the flow has saved; false means the screen was
    // still there after 3 seconds.
    bool closed() {
        return QTest::qWaitFor([&] { return !open(); }, 3000);
    }

    void choose(const QString& row) {
        auto* r = screen->findChild<AddRow*>(row);
        QVERIFY2(r, qPrintable(row));
        r->click();
    }
    // A picture file holding `text` in a QR code, offered by the next file dialog.
    QString pictureFile(const QString& text, const QString& name = u"code.png"_s) {
        // Only writes the file: the caller puts the returned path into files->answers, or drops it
        // on the screen. The QFile closes as it goes out of scope, so the bytes are written by the
        // time the path is used. Using a name twice overwrites the first picture.
        const QString path = pictures.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(pngOf(qrPicture(text)));
        return path;
    }
    // Confirms the account dialog: "Add this account?" with the account's names in it.
    void confirmAccount(const QString& service, const QString& account) {
        // The prefilled names are checked before Add is pressed, so a link that was read wrongly
        // already fails here and not only in the saved file.
        OverlayDialog* d = dialog(u"accountDialog"_s);
        QVERIFY(d);
        QCOMPARE(d->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Add this account?"_s);
        QCOMPARE(d->findChild<QPushButton*>(u"confirmButton"_s)->text(), u"Add"_s);
        QCOMPARE(d->findChild<QLineEdit*>(u"serviceField"_s)->text(), service);
        QCOMPARE(d->findChild<QLineEdit*>(u"accountField"_s)->text(), account);
        press(d, u"confirmButton"_s);
    }
    // Joins issuer, label and secret with slashes, taken from the saved file and not from the
    // vault in memory. With one string for an account, a single QCOMPARE covers content and order.
    QStringList savedNames() const {
        QStringList out;
        for (const AccountPtr& a : saved())
            out << a->issuer + u'/' + a->label + u'/' + a->secret;
        return out;
    }
    // Waits for every started flow to end, so that "nothing happened" is not just "nothing happened yet".
    void settle() {
        // First the count of running flows has to reach zero; the extra round of events then
        // handles what the last of them left in the queue.
        QVERIFY(QTest::qWaitFor([] { return runningFlows() == 0; }));
        QCoreApplication::processEvents();
    }
};

// A PNG whose header claims a picture far too large to hold.
QByteArray hugePngHeader() {
    // The CRC-32 that PNG asks for, worked out bit by bit without a table. `0u - (c & 1u)` is all
    // ones when the lowest bit is set and zero otherwise, so the polynomial is mixed in only after
    // a set bit.
    auto crc32 = [](const QByteArray& data) {
        quint32 c = 0xFFFFFFFFu;
        for (const char ch : data) {
            // Through quint8, because a negative char would be widened with ones in its upper 24
            // bits and spoil the checksum.
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // Big-endian, as PNG writes its numbers: 100000 is 0x000186A0 and becomes the bytes 00 01 86
    // A0.
    auto be32 = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xFF);
        return b;
    };
    // A PNG chunk is length, type, data and checksum. The length counts the data alone, while the
    // checksum covers type and data.
    auto chunk = [&](const QByteArray& type, const QByteArray& data) {
        return be32(quint32(data.size())) + type + data + be32(crc32(type + data));
    };
    // Width, height and five more bytes make the 13 that PNG fixes for IHDR. The length 5 is
    // passed because the literal holds zero bytes, and a QByteArray made from the pointer alone
    // would end at the first of them.
    const QByteArray ihdr = be32(100000) + be32(100000) + QByteArray("\x08\x06\x00\x00\x00", 5);
    // The checksums are right, so a reader doesn't stop at a damaged header but gets as far as the
    // size. At 4 bytes a pixel, 100000 × 100000 would need 40 GB, while this whole file has 121
    // bytes.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", QByteArray(64, '\0')) +
           chunk("IEND", {});
}

} // namespace

// The usual path of a test: fill the fakes, choose() a row, answer the dialogs, then read the
// message and the saved file. settle() belongs before a check that nothing happened, because a
// flow may still be running when choose() or press() returns.
class TestAdd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsInOrderWithTheirTexts() {
        AddFixture f;
        QCOMPARE(f.screen->findChild<QLabel*>(u"addTitle"_s)->text(), u"Add account"_s);
        QStringList rows;
        // findChildren lists children in the order they were added to their parent, so the
        // comparison covers the order of the rows as well as their words.
        for (AddRow* r : f.screen->findChildren<AddRow*>())
            rows << r->text() + u" | "_s + r->findChild<QLabel*>(u"rowExplanation"_s)->text();
        QCOMPARE(rows, (QStringList{
                           u"Scan QR code | No camera support on "_s + platformName(),
                           u"Open a picture of a QR code | A screenshot of the setup page works"_s,
                           u"Paste setup link | A link starting with otpauth://"_s,
                           u"Move from Google Authenticator | Bring all your accounts across at once"_s,
                           u"Enter setup key | Type the key shown under \"can't scan the code?\""_s,
                           u"Read a QR code on your screen | Finds a setup code shown in another window"_s,
                           u"Move from another app | Aegis, 2FAS, andOTP, or a list of setup links"_s,
                       }));
        QCOMPARE(unnamedTabStops(f.screen), QStringList()); // every stop of the Tab key says what it is

        // The camera row looks unavailable but answers.
        f.choose(u"scanRow"_s);
        QTRY_COMPARE(f.snack(), platformName() +
                                    u" can't use a camera in Zendari Auth. Open a picture of the QR "
                                    u"code or paste the setup link instead."_s);
        QVERIFY(f.open());

        f.screen->findChild<QToolButton*>(u"backButton"_s)->click();
        QVERIFY(f.closed());
    }

    // Escape and Alt+Left go back as the arrow does; in a dialog over the screen, Escape closes only the
    // dialog and the keyboard goes back to the row that opened it.
    void escapeAndAltLeftGoBack_data() {
        // Key and modifiers travel as int, a type QTest columns take without registration, and are
        // cast back where the key is sent.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Alt+Left") << int(Qt::Key_Left) << int(Qt::AltModifier);
    }
    void escapeAndAltLeftGoBack() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        AddFixture f;
        auto* row = f.screen->findChild<AddRow*>(u"manualRow"_s);
        // click() doesn't move the focus as a mouse press can, so the row gets it first. Otherwise
        // the check below, that the keyboard comes back to this row, would have nothing to go by.
        row->setFocus();
        row->click();
        OverlayDialog* d = f.dialog(u"manualDialog"_s);
        QVERIFY(d);
        // Sent to the focused widget inside the dialog, as a real key would be, so the widget that
        // sees Escape first is tested along with the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        f.settle();
        QVERIFY(f.noDialogOpen());
        QVERIFY(f.open());
        QCOMPARE(QApplication::focusWidget(), row);
        // With the dialog gone, Escape now reaches the screen and leaves it, as Alt+Left does in
        // the other row.
        QTest::keyClick(row, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(f.closed());
    }

    // What each dialog on the way says: its title, the labels of its fields and its buttons.
    void dialogWords_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("buttons");
        const QStringList names{u"Service (e.g. GitHub)"_s, u"Account (e.g. your email)"_s};
        QTest::newRow("paste") << u"pasteRow"_s << u"pasteDialog"_s << u"Paste setup link"_s << QStringList()
                               << QStringList{u"Cancel"_s, u"Next"_s};
        QTest::newRow("Google") << u"googleRow"_s << u"googleDialog"_s << u"Move from Google Authenticator"_s
                                << QStringList() << QStringList{u"Cancel"_s, u"Open picture"_s};
        QTest::newRow("setup key") << u"manualRow"_s << u"manualDialog"_s << u"Enter setup key"_s
                                   << names + QStringList{u"Setup key"_s,
                                                          u"The letters and numbers the website shows"_s}
                                   << QStringList{u"Cancel"_s, u"Next"_s};
        // The account dialog has no row of its own; the test gets to it through the paste dialog,
        // which finds kLink on the clipboard.
        QTest::newRow("account") << u"pasteRow"_s << u"accountDialog"_s << u"Add this account?"_s
                                 << names +
                                        QStringList{
                                            u"Website (optional)"_s,
                                            u"e.g. github.com. The browser extension only fills codes "
                                            u"here."_s}
                                 << QStringList{u"Cancel"_s, u"Add"_s};
    }
    void dialogWords() {
        QFETCH(QString, row);
        QFETCH(QString, dialog);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, buttons);
        AddFixture f;
        f.clipboard->content = kLink;
        f.choose(row);
        if (dialog == u"accountDialog")
            f.press(f.dialog(u"pasteDialog"_s), u"nextButton"_s);
        OverlayDialog* d = f.dialog(dialog);
        QVERIFY(d);
        QTEST(d->findChild<QLabel*>(u"dialogTitle"_s)->text(), "title");
        // The fields' labels as the form shows them, each followed by the hint under it, if any.
        QStringList shown;
        // Dialogs without a form leave `shown` empty, which is what the rows for paste and Google
        // expect.
        if (auto* form = d->findChild<QFormLayout*>()) {
            for (int i = 0; i < form->rowCount(); ++i) {
                // itemAt() gives null for a role that a form row doesn't use: an ordinary row has
                // a label, a hint spans both columns. Asking for both in turn keeps a hint right
                // after the label it belongs to, and the cast drops whatever is no QLabel.
                QLayoutItem* label = form->itemAt(i, QFormLayout::LabelRole);
                QLayoutItem* spanning = form->itemAt(i, QFormLayout::SpanningRole);
                for (QLayoutItem* item : {label, spanning})
                    if (auto* l = item ? qobject_cast<QLabel*>(item->widget()) : nullptr)
                        shown << l->text();
            }
        }
        QCOMPARE(shown, labels);
        QStringList captions;
        // In order of creation as well, so Cancel has to be added before the button that goes on.
        for (QPushButton* b : d->findChildren<QPushButton*>())
            captions << b->text();
        QCOMPARE(captions, buttons);
        // Ends the flow waiting on this dialog before the fixture goes.
        d->dismiss();
    }

    // The add screen closed while a dialog on the way was open (the lock, or the browser opening another
    // screen): going on in that dialog opens no confirmation and saves nothing.
    void aScreenGoneBeforeTheConfirmationAsksNothing() {
        AddFixture f;
        f.clipboard->content = kLink;
        f.choose(u"pasteRow"_s);
        // Looked up before the pop, so the test holds the very dialog that the screen opened.
        OverlayDialog* paste = f.dialog(u"pasteDialog"_s);
        QVERIFY(paste);
        f.navigator->pop(); // the screen goes; the dialog over the window's root is still there
        QVERIFY(!f.open());
        f.press(paste, u"nextButton"_s);
        f.settle();
        QVERIFY(f.noDialogOpen());
        // The vault in memory and the file are checked separately, as a flow could have changed
        // one without the other.
        QVERIFY(f.vault->accounts.isEmpty());
        QVERIFY(f.saved().isEmpty());
    }

    void pictureAddsTheAccount() {
        AddFixture f;
        // The answer has to be in place before the row is chosen, since the fake file dialog has
        // no user to wait for.
        f.files->answers << f.pictureFile(kLink);
        f.choose(u"imageRow"_s);
        f.confirmAccount(u"ACME"_s, u"alice@example.com"_s);
        QVERIFY(f.closed());
        QCOMPARE(f.savedNames(), QStringList{u"ACME/alice@example.com/"_s + kKey});
        QVERIFY(f.files->filters.constFirst().contains(u"*.png"_s));
        QVERIFY(f.files->filters.constFirst().contains(u"*.jpg"_s));
    }

    // Every picture that leads nowhere ends as a message; nothing is saved and the screen stays.
    void pictureRefusals_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QString notPicture = u"That file is not a picture this app can read."_s;
        // Read here and written out again by the test, where all rows use the name picture.png. So
        // the rows differ only in their bytes, and the message has to come from those and not from
        // the file name.
        QFile text(QStringLiteral(TEST_DATA_DIR "/not-a-picture.png"));
        text.open(QIODevice::ReadOnly);
        QFile photo(QStringLiteral(TEST_DATA_DIR "/no-code.jpg"));
        photo.open(QIODevice::ReadOnly);
        QTest::newRow("text file named .png") << text.readAll() << notPicture;
        QTest::newRow("header claims 100,000 × 100,000")
            << hugePngHeader() << u"That picture is too large to read."_s;
        QTest::newRow("empty file") << QByteArray() << notPicture;
        QTest::newRow("photo without a code") << photo.readAll() << u"No QR code found in that picture."_s;
        // The picture can be read and so can its code; the refusal is about the text in it, in the
        // same words as for pasted text.
        QTest::newRow("code that is not a link")
            << pngOf(qrPicture(u"https://example.com/setup"_s)) << u"That is not an otpauth:// link."_s;
        // The scheme is right but the kind is neither totp nor hotp, so the message quotes the
        // kind found in the link.
        QTest::newRow("link of an unknown kind") << pngOf(qrPicture(u"otpauth://motp/x?secret=JBSWY3DP"_s))
                                                 << u"Unsupported code type \"motp\"."_s;
    }
    void aPictureGoneSinceItWasChosenIsNotAPicture() {
        AddFixture f;
        // No file of this name is ever written to the folder, so the reading fails after the file
        // dialog has answered.
        f.files->answers << f.pictures.filePath(u"deleted.png"_s);
        f.choose(u"imageRow"_s);
        QTRY_COMPARE(f.snack(), u"That file is not a picture this app can read."_s);
        QVERIFY(f.open());
        QVERIFY(f.saved().isEmpty());
    }

    void pictureRefusals() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        AddFixture f;
        const QString path = f.pictures.filePath(u"picture.png"_s);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        // Closed before the row is chosen: bytes still in the buffer of the QFile would be missing
        // from the picture the screen reads.
        out.close();
        f.files->answers << path;
        f.choose(u"imageRow"_s);
        // The message is awaited first; settle() then makes sure that no dialog follows it.
        QTRY_COMPARE(f.snack(), message);
        f.settle();
        QVERIFY(f.noDialogOpen());
        QVERIFY(f.open());
        QVERIFY(f.saved().isEmpty());
    }

    void pasteAddsTheTrimmedLink() {
        AddFixture f;
        // Blanks and line breaks at both ends, as copying a whole line may bring along; the field
        // has to show the bare link.
        f.clipboard->content = u"\n  "_s + kLink + u"  \n"_s;
        f.choose(u"pasteRow"_s);
        OverlayDialog* d = f.dialog(u"pasteDialog"_s);
        QVERIFY(d);
        auto* field = d->findChild<QPlainTextEdit*>(u"linkField"_s);
        QCOMPARE(field->toPlainText(), kLink);
        QCOMPARE(field->placeholderText(), u"otpauth://totp/..."_s);
        QVERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Return); // Enter goes on, as "Next" does; no line break in the link
        f.confirmAccount(u"ACME"_s, u"alice@example.com"_s);
        QVERIFY(f.closed());
        QCOMPARE(f.saved().size(), 1);
    }

    void pasteWithNothingUsableDoesNothing() {
        AddFixture f; // the clipboard holds no text
        f.choose(u"pasteRow"_s);
        OverlayDialog* d = f.dialog(u"pasteDialog"_s);
        QVERIFY(d);
        QCOMPARE(d->findChild<QPlainTextEdit*>(u"linkField"_s)->toPlainText(), QString());
        // Only blanks count as nothing, and the flow ends without a word. This silent half has to
        // run first, as the message of the second half would spoil the check for an empty snack().
        d->findChild<QPlainTextEdit*>(u"linkField"_s)->setPlainText(u"   \n "_s);
        f.press(d, u"nextButton"_s);
        f.settle();
        QVERIFY(f.noDialogOpen());
        QCOMPARE(f.snack(), QString());
        QVERIFY(f.open());

        f.clipboard->content = u"not a link at all"_s;
        f.choose(u"pasteRow"_s);
        f.press(f.dialog(u"pasteDialog"_s), u"nextButton"_s);
        QTRY_COMPARE(f.snack(), u"That is not an otpauth:// link."_s);
        QVERIFY(f.open());
    }

    void typedKeys_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::newRow("lower case in groups") << u"jbsw y3dp-ehpk 3pxp"_s << kKey;
        QTest::newRow("padding and tabs") << u"\tJBFHX9CSUMMI2IFV===="_s << kKey;
        QTest::newRow("mixed case, dashes") << u"JbSw-Y3dP-eHpK-3pXp"_s << kKey;
        // Blanks that aren't ASCII, as a copy from a web page or a word processor brings them along.
        QTest::newRow("no-break and thin spaces") << u"jbsw\u00A0y3dp\u2009ehpk\u00A03pxp"_s << kKey;
        QTest::newRow("narrow no-break, ideographic space, BOM")
            << u"\uFEFFjbsw\u202Fy3dp\u3000ehpk 3pxp"_s << kKey;
        // Base32 uses A to Z and 2 to 7. The digits 0, 1, 8 and 9 are refused and not read as
        // letters they resemble, since a wrong guess would only show later in codes that don't
        // match.
        QTest::newRow("digit 0") << u"JBSWY3DPEHPK3PX0"_s << QString();
        QTest::newRow("digit 1") << u"JBSWY3DPEHPK3PX1"_s << QString();
        QTest::newRow("digit 8") << u"JBSWY3DPEHPK3PX8"_s << QString();
        QTest::newRow("digit 9") << u"JBSWY3DPEHPK3PX9"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        // Nothing is left once blanks, dashes and padding are taken out, so it is refused like an
        // empty field.
        QTest::newRow("only blanks and dashes") << u" - = "_s << QString();
    }
    void typedKeys() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        AddFixture f;
        f.choose(u"manualRow"_s);
        OverlayDialog* d = f.dialog(u"manualDialog"_s);
        QVERIFY(d);
        QCOMPARE(d->findChild<QLabel*>(u"keyHint"_s)->text(), u"The letters and numbers the website shows"_s);
        // The names carry blanks at their ends, which have to be gone by the time the account
        // dialog shows them.
        d->findChild<QLineEdit*>(u"serviceField"_s)->setText(u"  GitHub "_s);
        d->findChild<QLineEdit*>(u"accountField"_s)->setText(u" me@example.com"_s);
        d->findChild<QLineEdit*>(u"keyField"_s)->setText(typed);
        f.press(d, u"nextButton"_s);
        // An empty `stored` marks a row that has to be refused. The test ends inside this branch,
        // as no account dialog follows.
        if (stored.isEmpty()) {
            QTRY_COMPARE(
                f.snack(),
                u"That setup key isn't valid. It should only contain letters A–Z and numbers 2–7."_s);
            f.settle();
            QVERIFY(f.noDialogOpen());
            QVERIFY(f.open());
            QVERIFY(f.saved().isEmpty());
            return;
        }
        f.confirmAccount(u"GitHub"_s, u"me@example.com"_s);
        QVERIFY(f.closed());
        const QList<AccountPtr> saved = f.saved();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0]->secret, stored);
        // The dialog asks only for names and a key, so type, digits and period have to come from
        // the defaults: time-based, six digits, 30 seconds.
        QCOMPARE(saved[0]->type, OtpType::totp);
        QCOMPARE(saved[0]->digits, 6);
        QCOMPARE(saved[0]->period, 30);
        QCOMPARE(saved[0]->id.size(), 32);

        // The same key arriving later as a link is the same key.
        f.navigator->push(f.screen = new AddScreen(*f.vault, f.services));
        // The first screen has closed, so a new one was pushed and put into f.screen, where
        // choose() and open() look. The link has other names and a lower-case key, yet the message
        // says GitHub: the key alone decides what counts as a duplicate.
        f.clipboard->content = u"otpauth://totp/Other:x?secret="_s + kKey.toLower();
        f.choose(u"pasteRow"_s);
        f.press(f.dialog(u"pasteDialog"_s), u"nextButton"_s);
        QTRY_COMPARE(f.snack(), u"GitHub is already in your list."_s);
    }

    void duplicatesNameTheSavedAccount_data() {
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("message");
        QTest::newRow("with issuer") << u"Shop"_s << u"alice"_s << u"Shop is already in your list."_s;
        // Without an issuer the message falls back to the label, so it doesn't begin with an empty
        // name.
        QTest::newRow("label only") << QString() << u"bob"_s << u"bob is already in your list."_s;
    }
    void duplicatesNameTheSavedAccount() {
        QFETCH(QString, issuer);
        QFETCH(QString, label);
        QFETCH(QString, message);
        AddFixture f;
        f.addAccount(issuer, label, kKey);
        // The link writes the same key in lower case with padding: compared once cleaned.
        f.clipboard->content = u"otpauth://totp/Other:x?secret=jbakq3syrdoz7pza%3D%3D%3D%3D"_s;
        f.choose(u"pasteRow"_s);
        f.press(f.dialog(u"pasteDialog"_s), u"nextButton"_s);
        // The message takes the names of the saved account, not Other or x from the link. In the
        // link, %3D is a percent-encoded equals sign, so the padding has to be decoded before it
        // can be stripped.
        QTRY_COMPARE(f.snack(), message);
        f.settle();
        QVERIFY(f.noDialogOpen());
        QVERIFY(f.open());
        QCOMPARE(f.saved().size(), 1);
    }

    // Each dialog on the way can be declined; the screen stays and nothing is saved.
    void cancelAnywhereSavesNothing_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("dialog");
        // Either the object name of the button to press, or one of the words barrier and escape,
        // which the test tells apart from button names.
        QTest::addColumn<QString>("how");
        QTest::newRow("paste: Cancel") << u"pasteRow"_s << u"pasteDialog"_s << u"cancelButton"_s;
        QTest::newRow("paste: beside it") << u"pasteRow"_s << u"pasteDialog"_s << u"barrier"_s;
        QTest::newRow("key: Cancel") << u"manualRow"_s << u"manualDialog"_s << u"cancelButton"_s;
        QTest::newRow("key: Escape") << u"manualRow"_s << u"manualDialog"_s << u"escape"_s;
        QTest::newRow("Google: Cancel") << u"googleRow"_s << u"googleDialog"_s << u"cancelButton"_s;
        QTest::newRow("account: Cancel") << u"pasteRow"_s << u"accountDialog"_s << u"cancelButton"_s;
        QTest::newRow("account: beside it") << u"pasteRow"_s << u"accountDialog"_s << u"barrier"_s;
        // No dialog of the app itself is involved: files->answers stays empty, and the empty
        // `dialog` skips the part that presses something.
        QTest::newRow("file dialog cancelled") << u"imageRow"_s << QString() << QString();
    }
    void cancelAnywhereSavesNothing() {
        QFETCH(QString, row);
        QFETCH(QString, dialog);
        QFETCH(QString, how);
        AddFixture f;
        f.clipboard->content = kLink;
        f.choose(row);
        if (dialog == u"accountDialog")
            f.press(f.dialog(u"pasteDialog"_s), u"nextButton"_s);
        if (!dialog.isEmpty()) {
            OverlayDialog* d = f.dialog(dialog);
            QVERIFY(d);
            // The overlay reaches beyond its panel, so a click near its corner at (4, 4) lands
            // beside the panel.
            if (how == u"barrier")
                QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(4, 4));
            else if (how == u"escape")
                QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Escape);
            else
                f.press(d, how);
        }
        f.settle();
        QVERIFY(f.noDialogOpen());
        QVERIFY(f.open());
        QVERIFY(f.vault->accounts.isEmpty());
        QVERIFY(f.saved().isEmpty());
        QCOMPARE(f.snack(), QString());
        // At most one file dialog was opened: a cancelled one isn't offered again.
        QVERIFY(f.files->titles.size() <= 1);
    }

    // A Google Authenticator export takes the migration path whichever way it came in.
    void migrationLinkWhicheverWayIn_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("import");
        for (const char* way : {"paste", "picture", "Google row", "drop", "Ctrl+V picture", "screen"})
            QTest::newRow(way) << QString::fromLatin1(way) << true;
        QTest::newRow("paste, import cancelled") << u"paste"_s << false;
    }
    void migrationLinkWhicheverWayIn() {
        QFETCH(QString, way);
        QFETCH(bool, import);
        AddFixture f;
        // Two accounts, the second without an issuer. The count of 2 at the end also shows that
        // neither was taken for a duplicate of the other.
        const QString link =
            migrationLinkOf({migrationOtp(u"alice"_s, u"Shop"_s), migrationOtp(u"bob"_s, u""_s, "x")});
        // Written for all ways alike. Picture, Google row and drop use the file; paste uses the
        // link itself, and the last two a picture in memory.
        const QString file = f.pictureFile(link);
        if (way == u"paste") {
            f.clipboard->content = link;
            f.choose(u"pasteRow"_s);
            f.press(f.dialog(u"pasteDialog"_s), u"nextButton"_s);
        } else if (way == u"picture") {
            f.files->answers << file;
            f.choose(u"imageRow"_s);
        } else if (way == u"Google row") {
            f.files->answers << file;
            f.choose(u"googleRow"_s);
            OverlayDialog* d = f.dialog(u"googleDialog"_s);
            QVERIFY(d);
            QCOMPARE(
                d->findChild<QLabel*>(u"googleSteps"_s)->text(),
                u"On the device with Google Authenticator:\n\n1. Open Google Authenticator.\n2. Tap the menu "
                u"(☰ or ⋮), then \"Transfer accounts\", then \"Export accounts\".\n3. Pick the accounts and "
                u"tap Next. It shows a QR code.\n\nThen scan that QR code here. If it shows several QR "
                u"codes, "
                u"scan each one."_s);
            f.press(d, u"openPictureButton"_s);
        } else if (way == u"drop") {
            // `data` goes at the end of this block, so the screen has to take the path out of it
            // while the drop event is being handled.
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(file)});
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.screen, &enter);
            // In a real drag the drop follows only if the enter event was accepted. sendEvent()
            // would deliver the drop regardless, so this is checked here.
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.screen, &drop);
        } else if (way == u"Ctrl+V picture") {
            // Picture and text lie on the clipboard together. The picture has to win, as the text
            // would lead to the paste dialog.
            f.clipboard->picture = qrPicture(link);
            f.clipboard->content = u"ignored while a picture is there"_s;
            f.ctrlV();
        } else {
            // Two screens with the code on the second, so the search has to go on past the first.
            // The first is filled with white because a new QImage starts with undefined pixels.
            f.screens->screens = {QImage(800, 600, QImage::Format_RGB32), qrPicture(link)};
            f.screens->screens[0].fill(Qt::white);
            f.choose(u"screenRow"_s);
        }
        // From here on the ways are one: whatever the start, the link has to end in this import
        // dialog.
        OverlayDialog* d = f.dialog(u"googleImportDialog"_s);
        QVERIFY(d);
        QCOMPARE(unnamedTabStops(d), QStringList()); // the list that scrolls says what it is
        f.press(d, import ? u"importButton"_s : u"cancelButton"_s);
        if (import) {
            QVERIFY(f.closed());
            QCOMPARE(f.saved().size(), 2);
            // Read after the closing, so the report has to outlive the screen that started the
            // import.
            QCOMPARE(f.snack(), u"Imported 2."_s);
        } else {
            f.settle();
            QVERIFY(f.open());
            QVERIFY(f.saved().isEmpty());
        }
    }

    void importAddingNothingKeepsTheScreen() {
        AddFixture f;
        // The saved account gets the key that migrationOtp() uses unless told otherwise, so the
        // import meets a key that is already there.
        f.addAccount(u"Shop"_s, u"alice"_s, base32Encode(kMigrationSecret));
        f.clipboard->content = migrationLinkOf({migrationOtp(u"alice"_s, u"Shop"_s)});
        f.choose(u"pasteRow"_s);
        f.press(f.dialog(u"pasteDialog"_s), u"nextButton"_s);
        f.press(f.dialog(u"googleImportDialog"_s), u"importButton"_s);
        // One found, one skipped, none added. With nothing new in the list the screen stays, in
        // contrast to an import that adds at least one account.
        QTRY_COMPARE(f.snack(), u"Imported 0, skipped 1 already in your list."_s);
        QVERIFY(f.open());
    }

    void ctrlVWithTextOpensThePasteDialog() {
        AddFixture f;
        f.clipboard->content = kLink;
        f.ctrlV();
        OverlayDialog* d = f.dialog(u"pasteDialog"_s);
        QVERIFY(d);
        QCOMPARE(d->findChild<QPlainTextEdit*>(u"linkField"_s)->toPlainText(), kLink);

        // A picture of an ordinary setup code goes straight to the account dialog.
        f.press(d, u"cancelButton"_s);
        // The link is still on the clipboard as text, so this also shows that the picture goes
        // first.
        f.clipboard->picture = qrPicture(kLink);
        f.ctrlV();
        f.confirmAccount(u"ACME"_s, u"alice@example.com"_s);
        QVERIFY(f.closed());
    }

    void dropRefusesWhatIsNotAFile() {
        AddFixture f;
        QMimeData data;
        // The paste dialog would take this very text, but a drop has to bring a file, so a link
        // dragged as text is refused.
        data.setText(kLink);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.screen, &enter);
        QVERIFY(!enter.isAccepted());
        // The data now has a URL too, a local one that exists, so what rules it out is that it
        // names a folder.
        data.setUrls({QUrl::fromLocalFile(f.pictures.path())}); // a folder
        QDragEnterEvent folder(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.screen, &folder);
        QVERIFY(!folder.isAccepted());
    }

    void screenReading() {
        AddFixture f;
        QImage blank(640, 480, QImage::Format_RGB32);
        blank.fill(Qt::white);

        // Refused by the desktop: nothing to say.
        f.choose(u"screenRow"_s);
        // Nothing becomes visible in this case, so the test waits for the fake's count of
        // captures. Without that, the check for no message could pass before a capture was even
        // tried.
        QTRY_COMPARE(f.screens->captures, 1);
        f.settle();
        QCOMPARE(f.snack(), QString());

        // Screens that could be captured but hold no code do get a message, unlike a refused
        // capture.
        f.screens->screens = {blank, blank};
        f.choose(u"screenRow"_s);
        QTRY_COMPARE(f.snack(),
                     u"No QR code was found on your screen. Open the setup page so the code is visible, "
                     u"then try again."_s);
        QVERIFY(f.open());

        // Found on the second screen.
        QImage page(1200, 800, QImage::Format_RGB32);
        page.fill(QColor(240, 240, 240));
        // The QPainter is a temporary that ends with the statement, so the painting is finished
        // before the page is put among the screens. The code sits away from the corner, as it
        // would on a real page.
        QPainter(&page).drawImage(700, 200, qrPicture(kLink, 240));
        f.screens->screens = {blank, page};
        f.choose(u"screenRow"_s);
        f.confirmAccount(u"ACME"_s, u"alice@example.com"_s);
        QVERIFY(f.closed());
        QCOMPARE(f.saved().size(), 1);
    }

    // Another app's export through its row: the passphrase dialog titled with the app's name (asked again
    // after a wrong password), the confirmation listing what was found and what was left out, then the
    // merge and its report.
    void anotherAppsExportComesInThroughItsRow() {
        AddFixture f;
        f.addAccount(u"Google"_s, u"bob"_s, u"JBFHX9CSUMMI2IFV"_s); // already here: skipped by the merge
        f.files->answers = {import_fixtures::path(u"aegis-encrypted.json"_s)};
        f.choose(u"otherAppRow"_s);
        // Used for the wrong password and then for the right one. A check that fails in it leaves
        // only the lambda, not the test.
        const auto unlockWith = [&](const QString& password) {
            OverlayDialog* ask = f.dialog(u"passphraseDialog"_s);
            QVERIFY(ask);
            QCOMPARE(ask->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Aegis password"_s);
            ask->findChild<QLineEdit*>(u"passphraseField"_s)->setText(password);
            f.press(ask, u"okButton"_s);
        };
        unlockWith(u"not it"_s);
        // Allows 10 seconds, because an encrypted Aegis export derives its key with scrypt, which
        // is slow by design.
        QVERIFY(QTest::qWaitFor(
            [&] { return f.snack() == u"Wrong passphrase, or the backup file is damaged."_s; }, 10000));
        // The password has a character outside ASCII, so it opens the file only if it is encoded
        // in the same way as when the export was made.
        unlockWith(u"zweites Passwort ✓"_s);

        // Assigned inside the wait: the lookup is repeated until the dialog is there, and the
        // pointer it found is the one used below.
        OverlayDialog* confirm = nullptr;
        QVERIFY(
            QTest::qWaitFor([&] { return (confirm = f.dialog(u"appImportDialog"_s)) != nullptr; }, 10000));
        // The count covers what could be read, including the Google account that is already saved;
        // that one is skipped only later, by the merge.
        QCOMPARE(confirm->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Import 3 from Aegis?"_s);
        QCOMPARE(confirm->findChild<QLabel*>(u"appImportLines"_s)->text(),
                 u"• Google (bob@example.com)\n• Air Canada (Benjamin)\n• Bank of Ünïcode (mason)"_s);
        // Only the start is compared, so the rest of the note can change its wording without
        // breaking the test.
        QVERIFY(
            confirm->findChild<QLabel*>(u"appImportNote"_s)->text().startsWith(u"2 entries were left out"_s));
        f.press(confirm, u"importButton"_s);
        // 3 in the export less 1 with a key already saved makes 2.
        QVERIFY(QTest::qWaitFor([&] { return f.snack() == u"Imported 2, skipped 1 already in your list."_s; },
                                5000));
        QCOMPARE(
            f.savedNames(),
            (QStringList{
                u"Google/bob/JBFHX9CSUMMI2IFV"_s, u"Air Canada/Benjamin/KUVJJOM753IHTNDSZVCNKL7GII"_s,
                u"Bank of Ünïcode/mason/KRUGKIDROVUWG2ZAMJZG653OEBTG66BANJ2W24DTEBXXMZLSEB2GQZJANRQXU6JAMRXWO"_s}));
        QVERIFY(f.closed()); // on to the accounts, as after Google's export
    }

    void aPlainExportAsksNoPasswordAndCancellingSavesNothing() {
        AddFixture f;
        f.files->answers = {import_fixtures::path(u"links.txt"_s)};
        f.choose(u"otherAppRow"_s);
        OverlayDialog* confirm = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (confirm = f.dialog(u"appImportDialog"_s)) != nullptr; }, 5000));
        // Asked once the confirmation is open: a password dialog would have had to come before it.
        QVERIFY(!f.window.findChild<OverlayDialog*>(u"passphraseDialog"_s));
        // A plain list of links has no app to name, so the title describes the file instead.
        QCOMPARE(confirm->findChild<QLabel*>(u"dialogTitle"_s)->text(),
                 u"Import 4 from that list of setup links?"_s);
        f.press(confirm, u"cancelButton"_s);
        f.settle();
        QVERIFY(f.noDialogOpen());
        QVERIFY(f.saved().isEmpty());
        QVERIFY(f.open()); // nothing came in: the screen stays for another try
    }

    void filesThatAreNoExportAreRefused_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        // Whether the file is taken for an encrypted export, so that a password has to be given
        // before the refusal can come.
        QTest::addColumn<bool>("asksPassword");
        QTest::newRow("a photograph")
            << QStringLiteral(TEST_DATA_DIR "/photo.jpg")
            << u"Zendari Auth can't read that file. It reads exports of Aegis, 2FAS "
               u"and andOTP, and text files of setup links."_s
            << false;
        // Still recognised as an encrypted export, so the password is asked for first. The refusal
        // then uses the words for a wrong password and has to come within the 5 seconds the test
        // waits.
        QTest::newRow("hostile scrypt parameters")
            << import_fixtures::path(u"aegis-hostile-scrypt.json"_s)
            << u"Wrong passphrase, or the backup file is damaged."_s << true;
        // A file that can't be opened gets a message of its own here, while the picture row says
        // that it is not a picture.
        QTest::newRow("no such file")
            << u"/no/such/export.json"_s << u"That file couldn't be read."_s << false;
    }
    void filesThatAreNoExportAreRefused() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        QFETCH(bool, asksPassword);
        AddFixture f;
        f.files->answers = {file};
        f.choose(u"otherAppRow"_s);
        // Left unanswered, the dialog would hold the flow and the message would not come.
        if (asksPassword) {
            OverlayDialog* ask = f.dialog(u"passphraseDialog"_s);
            QVERIFY(ask);
            ask->findChild<QLineEdit*>(u"passphraseField"_s)->setText(u"correct horse battery staple"_s);
            f.press(ask, u"okButton"_s);
        }
        QVERIFY(QTest::qWaitFor([&] { return f.snack() == message; }, 5000));
        QVERIFY(f.saved().isEmpty());
    }

    void ourOwnBackupGoesToTheBackupImport() {
        AddFixture f;
        // Kept in a variable because the id made by newId() is compared with the imported one at
        // the end.
        const QList<AccountPtr> accounts{
            std::make_shared<Account>(newId(), u"Shop"_s, u"me"_s, u"GEZDGNBV"_s)};
        const QString path = f.pictures.filePath(u"backup.zendariauth"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // exportBackup() is a coroutine; waitForTask() runs it to its end, so the finished text
        // can be written straight away.
        file.write(waitForTask(exportBackup(accounts, u"backup passphrase"_s)).toUtf8());
        file.close();
        f.files->answers = {path};
        // The same row as for other apps' exports. The title checked below shows that the file was
        // taken for a backup of this app and sent on to that import.
        f.choose(u"otherAppRow"_s);
        OverlayDialog* ask = f.dialog(u"passphraseDialog"_s);
        QVERIFY(ask);
        QCOMPARE(ask->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Backup passphrase"_s);
        ask->findChild<QLineEdit*>(u"passphraseField"_s)->setText(u"backup passphrase"_s);
        f.press(ask, u"okButton"_s);
        // No confirmation comes in between: once the passphrase is right the accounts go in,
        // unlike those from another app's export, which wait for the import button.
        QVERIFY(QTest::qWaitFor([&] { return f.snack() == u"Imported 1."_s; }, 10000));
        QCOMPARE(f.savedNames(), QStringList{u"Shop/me/GEZDGNBV"_s});
        QCOMPARE(f.saved().first()->id, accounts.first()->id); // a backup keeps its ids
        QVERIFY(f.closed());
    }
};

QTEST_MAIN(TestAdd)
#include "test_add.moc"
