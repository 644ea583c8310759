/*
 * Brings accounts in by several routes that mostly meet in one ending. Pictures, pasted links and
 * screen captures become text for _fromText, which hands a Google export to its import flow and
 * parses other text into an Account; _manual builds one from a typed key. Both pass it to
 * _confirmAndSave, which refuses a known secret, asks the user, appends to the vault and saves.
 * The flows are coroutines, and the screen may be destroyed while one waits, so they test a
 * QPointer before using members again.
 */
#include "ui/add.h"

#include "core/base32.h"
#include "core/file_io.h"
#include "core/format_error.h"
#include "core/otpauth_uri.h"
#include "core/qr_image.h"
#include "core/vault.h"
#include "ui/account_dialog.h"
#include "ui/clipboard.h"
#include "ui/file_dialogs.h"
#include "ui/flow.h"
#include "ui/format.h"
#include "ui/import_flows.h"
#include "ui/import_ui.h"
#include "ui/overlay.h"
#include "ui/platform_words.h"
#include "ui/screen_grab.h"
#include "ui/theme.h"
#include "ui/top_bar.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

QColor disabledColour() {
    QColor c = Palette::muted();
    c.setAlphaF(0.5);
    return c;
}

// The local picture file among dropped or pasted data, if any.
std::optional<QString> droppedFile(const QMimeData* data) {
    // Just the first URL counts, even when several files are dropped. Web addresses and folders
    // give nothing, and so does a file that no longer exists.
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return std::nullopt;
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
        return std::nullopt;
    return url.toLocalFile();
}

} // namespace

QString pictureFilter() {
    QStringList patterns;
    // Each format becomes a pattern: with "png" and "jpg" the result is "Pictures (*.png *.jpg)".
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << u"*."_s + QString::fromLatin1(format);
    return u"Pictures (%1)"_s.arg(patterns.join(u' '));
}

// ---- AddRow -------------------------------------------------------------------------------------------

AddRow::AddRow(const QString& icon, const QString& title, const QString& explanation, ColourSource iconColour,
               QWidget* parent)
    : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(explanation);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse() test in
    // paintEvent relies on.
    setAttribute(Qt::WA_Hover);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(16);
    // A null colour source falls back to the accent colour here, so addRow can pass its default
    // straight through.
    auto* iconView = new IconView(icon, 26, iconColour ? iconColour : &Palette::accent, this);
    iconView->setObjectName(u"rowIcon"_s);
    layout->addWidget(iconView, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(u"rowTitle"_s);
    QFont tf = titleLabel->font();
    tf.setPixelSize(15);
    tf.setWeight(QFont::DemiBold);
    titleLabel->setFont(tf);
    auto* line = new QLabel(explanation, this);
    line->setObjectName(u"rowExplanation"_s);
    line->setProperty("role", u"muted"_s);
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText);
    QFont lf = line->font();
    lf.setPixelSize(13);
    line->setFont(lf);
    texts->addWidget(titleLabel);
    texts->addWidget(line);
    layout->addLayout(texts, 1);
}

// QAbstractButton knows nothing of the labels inside it, so the size has to come from the layout
// that holds them.
QSize AddRow::sizeHint() const {
    return layout()->sizeHint();
}

void AddRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2 pixel ring is centred on the edge of this rectangle and reaches 1 pixel beyond it.
    // Pulling each side in by 1 keeps the ring from being clipped by the widget.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::card());
        p.drawRoundedRect(r, 10, 10);
    }
    if (hasFocus() && _ring) {
        p.setPen(QPen(Palette::accent(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 10, 10);
    }
}

void AddRow::focusInEvent(QFocusEvent* event) {
    // The ring shows once the keyboard brought the focus here, and stays when the focus only comes back (from
    // a dialog the row opened); a click puts it away.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        _ring = true;
    else if (event->reason() == Qt::MouseFocusReason)
        _ring = false;
    QAbstractButton::focusInEvent(event);
}

void AddRow::keyPressEvent(QKeyEvent* event) {
    // Enter chooses a row as Space does; the arrows move between rows.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on the number pad carries KeypadModifier, so it has to be allowed beside no
        // modifier at all. Combinations such as Ctrl+Enter fall through to the base class.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            click();
            return;
        }
        break;
    case Qt::Key_Down:
        // This follows the tab order, not the list as such, so the order in which rows are created
        // is also the order of the arrows. Past the last row the focus can move on to other
        // widgets.
        focusNextChild();
        return;
    case Qt::Key_Up:
        focusPreviousChild();
        return;
    default:
        break;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- AddScreen ----------------------------------------------------------------------------------------

AddScreen::AddScreen(Vault& vault, Services services, QWidget* parent)
    : QWidget(parent), _vault(vault), _s(std::move(services)) {
    setObjectName(u"addScreen"_s);
    setAcceptDrops(true);
    // Without a host the screen carries its own dialogs and messages. The flows rely on this and
    // use overlayHost without testing it.
    if (!_s.overlayHost)
        _s.overlayHost = this;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(makeTopBar(
        u"Add account"_s, u"addTitle"_s, [this] { _close(); }, this));

    // The list scrolls when the window is too low for it.
    auto* scroll = makePageScroll(this, u"addList"_s);
    auto* list = new QWidget(scroll);
    list->setObjectName(u"addRows"_s);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(12, 4, 12, 16);
    listLayout->setSpacing(4);
    // Rows get a layout of their own above the stretch, so one appended later through addRow still
    // lands under the others and the list stays packed at the top.
    _rows = new QVBoxLayout;
    _rows->setSpacing(4);
    listLayout->addLayout(_rows);
    listLayout->addStretch();
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    // The camera row looks unavailable but still answers, with the reason.
    addRow(
        u"qr_code_scanner"_s, u"Scan QR code"_s, u"No camera support on %1"_s.arg(platformName()),
        u"scanRow"_s, [this] { return _scan(); }, &disabledColour);
    addRow(u"image"_s, u"Open a picture of a QR code"_s, u"A screenshot of the setup page works"_s,
           u"imageRow"_s, [this] { return _image(); });
    addRow(u"link"_s, u"Paste setup link"_s, u"A link starting with otpauth://"_s, u"pasteRow"_s,
           [this] { return _paste(); });
    addRow(u"swap_horiz"_s, u"Move from Google Authenticator"_s, u"Bring all your accounts across at once"_s,
           u"googleRow"_s, [this] { return _fromGoogle(); });
    addRow(u"keyboard"_s, u"Enter setup key"_s, u"Type the key shown under \"can't scan the code?\""_s,
           u"manualRow"_s, [this] { return _manual(); });
    addRow(u"screenshot_monitor"_s, u"Read a QR code on your screen"_s,
           u"Finds a setup code shown in another window"_s, u"screenRow"_s, [this] { return _fromScreen(); });
    addRow(u"file_open"_s, u"Move from another app"_s, u"Aegis, 2FAS, andOTP, or a list of setup links"_s,
           u"otherAppRow"_s, [this] { return _fromOtherApp(); });

    auto* paste = new QShortcut(QKeySequence::Paste, this);
    // The shortcut works only while the focus is on this screen or a widget inside it, which is
    // why showEvent puts the focus on a row.
    paste->setContext(Qt::WidgetWithChildrenShortcut);
    connect(paste, &QShortcut::activated, this, [this] { _run(_pasteShortcut()); });
}

AddRow* AddScreen::addRow(const QString& icon, const QString& title, const QString& explanation,
                          const QString& objectName, std::function<QCoro::Task<>()> flow,
                          ColourSource iconColour) {
    auto* row = new AddRow(icon, title, explanation, iconColour, this);
    row->setObjectName(objectName);
    // The stored function is called anew for each click and returns a fresh task. Passing a
    // ready-made task instead would allow the row to work just once.
    connect(row, &AddRow::clicked, this, [this, flow = std::move(flow)] { _run(flow()); });
    _rows->addWidget(row);
    return row;
}

void AddScreen::_run(QCoro::Task<> flow) {
    runFlow(_s.overlayHost, std::move(flow));
}

void AddScreen::_close() {
    if (_s.close)
        _s.close();
}

void AddScreen::_say(const QString& text) {
    // The qualification is needed: inside the class a plain _say finds this member and not the
    // free function, as the member hides it.
    zendari::_say(_s.overlayHost, text);
}

void AddScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The keyboard starts in the list, so Ctrl+V and the arrows work at once.
    if (!focusWidget() || !isAncestorOf(focusWidget()))
        if (auto* first = findChild<AddRow*>())
            first->setFocus(Qt::OtherFocusReason);
}

void AddScreen::dragEnterEvent(QDragEnterEvent* event) {
    // An event that isn't accepted here tells Qt the screen doesn't want the data, and no drop
    // follows.
    if (droppedFile(event->mimeData()))
        event->acceptProposedAction();
}

void AddScreen::dropEvent(QDropEvent* event) {
    const std::optional<QString> path = droppedFile(event->mimeData());
    if (!path)
        return;
    event->acceptProposedAction();
    _run(_fromPictureFile(*path));
}

// Nothing is awaited; the co_return makes this a coroutine, so that it fits the flow type addRow
// takes.
QCoro::Task<> AddScreen::_scan() {
    _say(u"%1 can't use a camera in Zendari Auth. Open a picture of the QR code or paste the setup link "
         u"instead."_s.arg(platformName()));
    co_return;
}

QCoro::Task<> AddScreen::_image() {
    // The file dialog can stay open while the screen is destroyed, so `self` is tested before
    // _fromPictureFile is called on it. The other flows use the same pattern after their waits.
    const QPointer<AddScreen> self(this);
    const QString title = u"Open a picture of a QR code"_s;
    const QString filter = pictureFilter();
    const std::optional<QString> path = co_await _s.files->openFile(window(), title, filter);
    if (!self || !path)
        co_return;
    co_await _fromPictureFile(*path);
}

// The path is taken by value because a coroutine can outlive its caller's variables; a reference
// might dangle after the first wait. The same holds for the text and picture parameters below.
QCoro::Task<> AddScreen::_fromPictureFile(QString path) {
    const QPointer<AddScreen> self(this);
    QString text;
    try {
        // Reading and decoding are both inside the try, and their failures end the flow with a
        // message. Only a decoded text gets as far as _fromText.
        text = decodeQrImage(readPictureFile(path)); // too large or not a file: "not a picture"
    } catch (const FormatError& e) {
        _say(e.message());
        co_return;
    } catch (const FileError&) {
        // Unreadable (no permission, gone since it was chosen): about the picture, not the accounts folder.
        _say(u"That file is not a picture this app can read."_s);
        co_return;
    }
    co_await _fromText(text);
}

QCoro::Task<> AddScreen::_fromPicture(QImage picture) {
    QString text;
    try {
        text = decodeQrPicture(picture);
    } catch (const FormatError& e) {
        _say(e.message());
        co_return;
    }
    co_await _fromText(text);
}

QCoro::Task<> AddScreen::_pasteShortcut() {
    const QPointer<AddScreen> self(this);
    // The picture is asked for first and wins if there is one. Only without it does _paste read
    // the clipboard again, this time as text.
    const std::optional<QImage> picture = co_await _s.clipboard->readPicture();
    if (!self)
        co_return;
    if (picture)
        co_await _fromPicture(*picture);
    else
        co_await _paste();
}

QCoro::Task<> AddScreen::_paste() {
    const QPointer<AddScreen> self(this);
    const std::optional<QString> clip = co_await _s.clipboard->read();
    if (!self)
        co_return;
    // The clipboard text is put in the field as it is, link or not, so the user sees it and can
    // change it. Nothing is parsed until "Next".
    const QString text = clip ? clip->trimmed() : QString();

    auto* dialog = new OverlayDialog(_s.overlayHost, u"Paste setup link"_s);
    dialog->setObjectName(u"pasteDialog"_s);
    auto* field = new QPlainTextEdit(text);
    field->setObjectName(u"linkField"_s);
    field->setAccessibleName(u"Setup link"_s);
    field->setPlaceholderText(u"otpauth://totp/..."_s);
    field->setTabChangesFocus(true);
    // Room for three lines, with the frame and the document margin counted at top and bottom. With
    // a line spacing of 16, a frame of 1 and a margin of 4 that is 48 + 10 = 58 pixels. Leaving
    // out the margins would cut off the third line.
    const QFontMetrics fm(field->font());
    field->setFixedHeight(fm.lineSpacing() * 3 +
                          2 * (field->frameWidth() + int(field->document()->documentMargin())));
    dialog->body()->addWidget(field);
    dialog->setInitialFocus(field);
    dialog->submitOnEnter(field); // a link is one line: Enter goes on to "Next"
    dialog->addButton(u"Cancel"_s, OverlayDialog::ButtonKind::text, u"cancelButton"_s);
    dialog->addButton(u"Next"_s, OverlayDialog::ButtonKind::filled, u"nextButton"_s);
    const QPointer<QPlainTextEdit> f(field);
    const std::optional<int> answer = co_await dialog->exec();
    // Button 1 is "Next", the second one added, counting from 0; changing the order of the
    // addButton calls changes what this test means.
    if (!self || answer != 1 || !f)
        co_return;
    const QString link = f->toPlainText().trimmed();
    // An empty field closes the dialog without a message; any other text goes to _fromText, which
    // reports a malformed link.
    if (!link.isEmpty())
        co_await _fromText(link);
}

QCoro::Task<> AddScreen::_fromGoogle() {
    const QPointer<AddScreen> self(this);
    auto* dialog = new OverlayDialog(_s.overlayHost, u"Move from Google Authenticator"_s);
    dialog->setObjectName(u"googleDialog"_s);
    QLabel* steps =
        dialog->addText(u"On the device with Google Authenticator:\n"
                        u"\n"
                        u"1. Open Google Authenticator.\n"
                        u"2. Tap the menu (☰ or ⋮), then \"Transfer accounts\", then \"Export "
                        u"accounts\".\n"
                        u"3. Pick the accounts and tap Next. It shows a QR code.\n"
                        u"\n"
                        u"Then scan that QR code here. If it shows several QR codes, scan each one."_s,
                        u"googleSteps"_s);
    steps->setTextFormat(Qt::PlainText);
    dialog->addButton(u"Cancel"_s, OverlayDialog::ButtonKind::text, u"cancelButton"_s);
    dialog->addButton(u"Open picture"_s, OverlayDialog::ButtonKind::filled, u"openPictureButton"_s);
    const std::optional<int> answer = co_await dialog->exec();
    if (!self || answer != 1)
        co_return;
    // From here the export is an ordinary picture: _image has it decoded, and _fromText recognises
    // the export by its prefix.
    co_await _image();
}

QCoro::Task<> AddScreen::_fromOtherApp() {
    const QPointer<AddScreen> self(this);
    Vault& vault = _vault; // outlives this screen
    // The count tells afterwards whether the import brought anything in. From 3 to 5 accounts
    // closes the screen; an unchanged 3 leaves it open for another try.
    const qsizetype before = vault.accounts.size();
    const QPointer<QWidget> screen(this);
    QWidget* overlayHost = _s.overlayHost;
    // Held as a local copy, so the file dialogs stay alive for the whole import even if the screen
    // and its services are destroyed.
    std::shared_ptr<FileDialogs> files = _s.files;
    co_await importFromAppFlow(screen, overlayHost, files, vault);
    // As after Google's export: accounts came in, so the accounts are what the user wants to see next.
    if (self && vault.accounts.size() > before)
        _close();
}

QCoro::Task<> AddScreen::_manual() {
    const QPointer<AddScreen> self(this);
    auto* dialog = new OverlayDialog(_s.overlayHost, u"Enter setup key"_s);
    dialog->setObjectName(u"manualDialog"_s);
    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    // Captures by reference, which is sound because the lambda is called only before the first
    // co_await, while `form` is in use here.
    auto field = [&](const QString& label, const QString& name) {
        auto* edit = new QLineEdit;
        edit->setObjectName(name);
        edit->setAccessibleName(label);
        form->addRow(label, edit);
        return edit;
    };
    QLineEdit* service = field(u"Service (e.g. GitHub)"_s, u"serviceField"_s);
    QLineEdit* account = field(u"Account (e.g. your email)"_s, u"accountField"_s);
    QLineEdit* key = field(u"Setup key"_s, u"keyField"_s);
    // A key is not words: no suggestions, no corrections, no capitalising, and kept out of any history.
    key->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    auto* hint = new QLabel(u"The letters and numbers the website shows"_s);
    hint->setObjectName(u"keyHint"_s);
    hint->setProperty("role", u"muted"_s);
    hint->setWordWrap(true);
    form->addRow(hint);
    dialog->body()->addLayout(form);
    dialog->setInitialFocus(service);
    dialog->addButton(u"Cancel"_s, OverlayDialog::ButtonKind::text, u"cancelButton"_s);
    dialog->addButton(u"Next"_s, OverlayDialog::ButtonKind::filled, u"nextButton"_s);
    const QPointer<QLineEdit> s(service), a(account), k(key);
    const std::optional<int> answer = co_await dialog->exec();
    if (!self || answer != 1 || !s || !a || !k)
        co_return;

    // Cleaned as a setup link's key is, so that the same key is the same text whichever way it came in.
    const QString secret = cleanBase32(k->text());
    try {
        // Decoded only to see whether it throws; the bytes are dropped and the account keeps the
        // cleaned text.
        base32Decode(secret);
    } catch (const FormatError&) {
        _say(u"That setup key isn't valid. It should only contain letters A–Z and numbers 2–7."_s);
        co_return;
    }
    // The form asks for no type, digits or period, so those keep the values the Account
    // constructor gives them.
    auto created = std::make_shared<Account>(newId(), s->text().trimmed(), a->text().trimmed(), secret);
    co_await _confirmAndSave(created);
}

QCoro::Task<> AddScreen::_fromScreen() {
    const QPointer<AddScreen> self(this);
    const QList<QImage> captures = co_await _s.screens->capture(this);
    if (!self || captures.isEmpty())
        co_return; // refused by the desktop or the user: nothing to say
    std::optional<QString> found;
    // The first capture that decodes wins and the rest are not looked at. A capture without a
    // readable code throws, which here only means trying the next one; the message comes after all
    // of them have failed.
    for (const QImage& capture : captures) {
        try {
            found = decodeQrPicture(capture);
            break;
        } catch (const FormatError&) {
            // not on this screen
        }
    }
    if (!found) {
        _say(
            u"No QR code was found on your screen. Open the setup page so the code is visible, then try again."_s);
        co_return;
    }
    co_await _fromText(*found);
}

QCoro::Task<> AddScreen::_fromText(QString text) {
    const QPointer<AddScreen> self(this);
    Vault& vault = _vault; // outlives this screen
    // An export can hold many accounts, so it goes to the import flow and never reaches
    // _confirmAndSave. The test is for the exact prefix at the very start, which is why _paste and
    // openLink trim their text first.
    if (text.startsWith(u"otpauth-migration://")) {
        const qsizetype before = vault.accounts.size();
        const QPointer<QWidget> screen(this);
        QWidget* overlayHost = _s.overlayHost;
        co_await importGoogleFlow(screen, overlayHost, vault, text);
        if (self && vault.accounts.size() > before)
            _close();
        co_return;
    }
    AccountPtr account;
    try {
        // The account exists only in this flow until _confirmAndSave appends it, so giving up at
        // any point before that leaves the vault unchanged.
        account = std::make_shared<Account>(parseOtpauthUri(text));
    } catch (const FormatError& e) {
        _say(e.message());
        co_return;
    }
    co_await _confirmAndSave(account);
}

QCoro::Task<> AddScreen::openLink(QString link) {
    co_await _fromText(link.trimmed());
}

QCoro::Task<> AddScreen::_confirmAndSave(AccountPtr account) {
    const QPointer<AddScreen> self(this);
    Vault& vault = _vault; // outlives this screen
    for (const AccountPtr& existing : vault.accounts) {
        // Only the secret decides, compared as text, so the same key under another service or
        // label is still refused. This runs before the dialog, so the user isn't asked to review
        // an account that can't be added.
        if (existing->secret == account->secret) {
            _say(accountTitle(*existing) + u" is already in your list."_s);
            co_return;
        }
    }
    // Gone, or taken off the navigator and about to go (the lock, another screen opened by the browser).
    if (!self || !isVisible())
        co_return;
    // The dialog writes the user's edits into this same shared account before it returns true, so
    // what is appended below already has them.
    const bool confirmed =
        co_await showAccountDialog(_s.overlayHost, account, u"Add"_s, u"Add this account?"_s, _s.clock);
    if (!confirmed)
        co_return;
    // Confirmed: saved even if the screen went away meanwhile, since the user asked for it.
    vault.accounts.append(account);
    co_await vault.saveChange();
    if (self)
        _close();
}

} // namespace zendari
