/*
 * Pops up a small search box when the global shortcut fires, and copies the chosen account's code.
 * QuickCopy takes the keys from the open vault, asks the gate before showing the box, and creates
 * the box once to reuse it. QuickCopyBox filters the vault's accounts into _matches; _selected and
 * _first index that list and are shared with the painted Rows, which a timer repaints while the
 * box is visible. Copying closes the box first, which clears its matches and vault, so both
 * account and vault are taken out beforehand and handed to a coroutine.
 */
#include "ui/quick_copy.h"

#include "core/totp.h"
#include "core/vault.h"
#include "ui/account_search.h"
#include "ui/clipboard.h"
#include "ui/flow.h"
#include "ui/format.h"
#include "ui/gate.h"
#include "ui/global_shortcut.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

constexpr int kWidth = 440;
constexpr int kRowHeight = 52;
constexpr int kPad = 10;

QFont pixelFont(int px, QFont::Weight weight = QFont::Normal) {
    QFont f;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

} // namespace

// The matching accounts, at most eight at a time, each with its live code; painted, so a tick computes
// only the rows in sight.
class QuickCopyBox::Rows : public QWidget {
public:
    explicit Rows(QuickCopyBox* box) : QWidget(box), _box(box) {
        setObjectName(u"quickCopyRows"_s);
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    QSize sizeHint() const override {
        const int n = std::min<int>(int(_box->_matches.size()), kRows);
        return {kWidth, n * kRowHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Timestamp now = _box->_s.clock->now();
        const auto& matches = _box->_matches;
        // With 12 matches, _first 2 and eight rows, last is min(12, 10) = 10: indexes 2 to 9 are
        // painted.
        const int last = std::min<int>(int(matches.size()), _box->_first + kRows);
        for (int i = _box->_first; i < last; ++i) {
            const Account& a = *matches[i];
            // Index 3 with _first 2 starts at 1 * 52 + 2 = 54 and is 48 high, which leaves four
            // pixels between rows.
            const QRectF row(kPad, (i - _box->_first) * kRowHeight + 2, width() - 2 * kPad, kRowHeight - 4);
            if (i == _box->_selected) {
                QPainterPath path;
                path.addRoundedRect(row, 8, 8);
                QColor fill = Palette::accent();
                fill.setAlphaF(0.14f);
                p.fillPath(path, fill);
                p.setPen(QPen(Palette::accent(), 1.5));
                p.drawPath(path);
            }
            const bool timed = a.type == OtpType::totp;
            const qint64 left = timed ? secondsLeft(a.period, now) : 0;
            const bool urgent = timed && left <= 5;
            // Right: the seconds left (or the counter), then the code; left: the title and the label.
            const QString tail = timed ? QString::number(left) + u's' : u'#' + QString::number(a.counter);
            p.setFont(pixelFont(12));
            const QFontMetrics tailMetrics(p.font());
            // Measured from a fixed sample, not from tail, so the code doesn't shift sideways when
            // 10s becomes 9s.
            const int tailWidth = tailMetrics.horizontalAdvance(u"#0000"_s);
            const QRectF tailRect(row.right() - 12 - tailWidth, row.top(), tailWidth, row.height());
            p.setPen(urgent ? Palette::red() : Palette::muted());
            p.drawText(tailRect, Qt::AlignRight | Qt::AlignVCenter, tail);

            QFont codeFont = pixelFont(20, QFont::Bold);
            codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
            p.setFont(codeFont);
            const QString code = groupCode(a.codeAt(now));
            const int codeWidth = QFontMetrics(codeFont).horizontalAdvance(code) + 4;
            const QRectF codeRect(tailRect.left() - 12 - codeWidth, row.top(), codeWidth, row.height());
            p.setPen(urgent ? Palette::red() : Palette::text());
            p.drawText(codeRect, Qt::AlignRight | Qt::AlignVCenter, code);

            const QRectF textRect(row.left() + 12, row.top() + 6, codeRect.left() - row.left() - 24,
                                  row.height() - 12);
            const bool both = !a.issuer.isEmpty() && !a.label.isEmpty();
            const QFont titleFont = pixelFont(15, QFont::DemiBold);
            p.setFont(titleFont);
            p.setPen(Palette::text());
            const QString title =
                QFontMetrics(titleFont).elidedText(accountTitle(a), Qt::ElideRight, int(textRect.width()));
            p.drawText(textRect, (both ? Qt::AlignTop : Qt::AlignVCenter) | Qt::AlignLeft, title);
            if (both) {
                const QFont labelFont = pixelFont(12);
                p.setFont(labelFont);
                p.setPen(Palette::muted());
                p.drawText(textRect, Qt::AlignBottom | Qt::AlignLeft,
                           QFontMetrics(labelFont).elidedText(a.label, Qt::ElideRight, int(textRect.width())));
            }
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A click at y = 130 with _first 2 gives 2 + 130 / 52 = 4. The gaps count as part of a
        // row.
        const int i = _box->_first + int(event->position().y()) / kRowHeight;
        if (event->button() == Qt::LeftButton && i >= 0 && i < _box->_matches.size()) {
            _box->_selected = i;
            _box->_copySelected();
        }
    }

private:
    QuickCopyBox* _box;
};

QuickCopyBox::QuickCopyBox(Services services)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), _s(std::move(services)) {
    setObjectName(u"quickCopyBox"_s);
    setWindowTitle(u"Quick copy"_s);
    setAccessibleName(u"Quick copy"_s);
    // close() just hides the box, because QuickCopy keeps the pointer and pops the same box up
    // again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kPad, 0, kPad);
    column->setSpacing(8);
    _search = new QLineEdit(this);
    _search->setObjectName(u"quickCopySearch"_s);
    _search->setAccessibleName(u"Search accounts or websites"_s);
    _search->setPlaceholderText(u"Search accounts or websites…"_s);
    _search->addAction(themedIcon(u"search"_s, &Palette::muted), QLineEdit::LeadingPosition);
    _search->installEventFilter(this);
    connect(_search, &QLineEdit::textChanged, this, [this] {
        // Reset before filtering: the old indexes may lie past the end of a shorter list, and
        // _filter() leaves them alone.
        _selected = 0;
        _first = 0;
        _filter();
    });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(kPad, 0, kPad, 0);
    searchRow->addWidget(_search);
    column->addLayout(searchRow);

    _rows = new Rows(this);
    column->addWidget(_rows);
    _empty = new QLabel(this);
    _empty->setObjectName(u"quickCopyEmpty"_s);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setForegroundRole(QPalette::PlaceholderText);
    _empty->setMinimumHeight(kRowHeight);
    column->addWidget(_empty);

    _tick = new QTimer(this);
    _tick->setInterval(_s.tick);
    connect(_tick, &QTimer::timeout, _rows, qOverload<>(&QWidget::update));
}

void QuickCopyBox::popUp(Vault& vault, QScreen* screen) {
    _vault = &vault;
    // With signals blocked, clearing a leftover query doesn't filter through textChanged; the
    // explicit _filter() below also covers a query that was already empty.
    _search->blockSignals(true);
    _search->clear();
    _search->blockSignals(false);
    _selected = 0;
    _first = 0;
    _filter();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        // In the middle of the screen, a little above the centre line, where a launcher would be.
        const QRect area = screen->availableGeometry();
        // Placed by the height for a full list, whatever matches now, so the top edge stays put as
        // the list shrinks. On an area 1080 high: (1080 - 480) / 3 = 200 pixels from its top.
        const QSize size(kWidth, heightForRows(kRows));
        move(area.center().x() - size.width() / 2, area.top() + (area.height() - size.height()) / 3);
    }
    _tick->start();
    show();
    raise();
    activateWindow();
    _search->setFocus(Qt::PopupFocusReason);
}

// Eight rows give 20 + 36 + 8 + 8 * 52 = 480. Zero counts as one row, the space of the empty
// message.
int QuickCopyBox::heightForRows(int rows) {
    return kPad * 2 + 36 + 8 + std::max(rows, 1) * kRowHeight;
}

QString QuickCopyBox::query() const {
    return _search->text();
}

void QuickCopyBox::setQuery(const QString& text) {
    _search->setText(text);
}

bool QuickCopyBox::isTicking() const {
    return _tick->isActive();
}

// Rebuilds _matches and fits the box to them. Callers set _selected and _first themselves. Without
// a vault the list is empty and the message is the one for no accounts.
void QuickCopyBox::_filter() {
    _matches = _vault ? searchAccounts(_vault->accounts, _search->text()) : QList<AccountPtr>();
    const bool none = _matches.isEmpty();
    _empty->setText(!_vault || _vault->accounts.isEmpty() ? u"No accounts yet."_s
                                                          : u"No accounts match your search."_s);
    _empty->setVisible(none);
    _rows->setVisible(!none);
    _rows->setFixedHeight(std::min<int>(int(_matches.size()), kRows) * kRowHeight);
    adjustSize();
    _redraw();
}

void QuickCopyBox::_move(int step) {
    if (_matches.isEmpty())
        return;
    // Stops at the ends without wrapping, then scrolls just far enough. With 12 matches and eight
    // rows, Down from 7 with _first 0 selects 8 and makes _first 1; PageDown from 9 with _first 2
    // aims at 17, lands on 11 and makes _first 4.
    _selected = std::clamp(_selected + step, 0, int(_matches.size()) - 1);
    if (_selected < _first)
        _first = _selected;
    else if (_selected >= _first + kRows)
        _first = _selected - kRows + 1;
    _redraw();
}

void QuickCopyBox::_redraw() {
    _rows->update();
    // Rows are painted, not widgets, so a screen reader learns of the selected account through
    // this name and description. The test also covers an empty list, where _selected is 0.
    if (_selected < _matches.size()) {
        const Account& a = *_matches[_selected];
        _rows->setAccessibleName(accountTitle(a));
        if (_s.clock)
            _rows->setAccessibleDescription(spokenCode(a.codeAt(_s.clock->now())));
    }
}

// The keyboard stays in the search field while these keys drive the list. Returning true keeps
// them from the field; other keys, such as letters and Left, reach it as usual.
bool QuickCopyBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _search && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            _move(+1);
            return true;
        case Qt::Key_Up:
            _move(-1);
            return true;
        case Qt::Key_PageDown:
            _move(+kRows);
            return true;
        case Qt::Key_PageUp:
            _move(-kRows);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            _copySelected();
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// isVisible() is tested because hiding the box changes the activation too, and must not close it a
// second time.
void QuickCopyBox::changeEvent(QEvent* event) {
    // Another window took the keyboard: the box goes, as a menu does, copying nothing.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        close();
    QWidget::changeEvent(event);
}

void QuickCopyBox::hideEvent(QHideEvent* event) {
    _tick->stop(); // nothing of the box runs while it is closed
    // The accounts and the vault may go away while the box is hidden, so it keeps neither; popUp()
    // brings them back.
    _matches.clear();
    _vault = nullptr;
    QWidget::hideEvent(event);
    Q_EMIT closed();
}

void QuickCopyBox::paintEvent(QPaintEvent*) {
    // Square: without a compositing manager, rounded corners would show black beyond them.
    QPainter p(this);
    p.fillRect(rect(), Palette::panel());
    p.setPen(QPen(Palette::lineBright(), 1));
    // Half a pixel inwards puts the one-pixel line on pixel centres, so all four sides fall inside
    // the widget.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void QuickCopyBox::_copySelected() {
    if (_matches.isEmpty())
        return;
    // Copied out, as is the vault: close() runs hideEvent(), which empties _matches and clears
    // _vault.
    const AccountPtr account = _matches[std::clamp(_selected, 0, int(_matches.size()) - 1)];
    Vault* vault = _vault;
    close(); // back to the program the user came from before anything else
    runFlow(_s.overlayHost, _copy(account, vault));
}

// Reads the box's members before the first wait and uses locals and parameters after it, so the
// coroutine doesn't depend on the box still being there.
QCoro::Task<> QuickCopyBox::_copy(AccountPtr account, Vault* vault) {
    const QString code = account->codeAt(_s.clock->now()); // the code of this moment
    const std::function<const Vault*()> openVault = _s.openVault;
    const std::function<void()> changed = _s.accountsChanged;
    if (_s.copier)
        co_await _s.copier->copyCode(code);
    // A time-based code needs nothing more. For a counter-based one the vault may have been closed
    // during the copy, so its pointer is compared with the open one before it is used.
    if (account->type != OtpType::hotp || !vault || (openVault && openVault() != vault))
        co_return;
    // The code handed out is used up, as "Next" would: the next copy gives a fresh one.
    account->advanceCounter();
    co_await vault->saveChange();
    if (changed)
        changed();
}

// ---------------------------------------------------------------------------------------------------------

QKeySequence QuickCopy::defaultShortcut() {
    return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z);
}

QKeySequence QuickCopy::storedShortcut(const Vault& vault) {
    // A missing or non-string entry gives the default. Keys cleared through setShortcut() are
    // stored as a string too, so they stay off and don't fall back to it.
    const auto it = vault.settings.find("quickCopyShortcut");
    if (it == vault.settings.end() || !it->is_string())
        return defaultShortcut();
    return QKeySequence::fromString(QString::fromStdString(it->get<std::string>()), QKeySequence::PortableText);
}

QuickCopy::QuickCopy(Services services, QObject* parent) : QObject(parent), _s(std::move(services)) {
    if (_s.shortcut)
        connect(_s.shortcut.get(), &GlobalShortcut::activated, this, &QuickCopy::trigger);
    if (_s.gate) {
        connect(_s.gate, &Gate::stateChanged, this, &QuickCopy::_follow);
        // The gate may have opened its vault before this object connected, so the state is looked
        // at once here.
        _follow();
    }
}

QuickCopy::~QuickCopy() {
    // The box is a window without a parent, so Qt won't delete it with this object.
    delete _box;
}

void QuickCopy::_follow() {
    // The keys are taken once a vault has opened and says which; before that, nothing is grabbed.
    const Vault* vault = _s.gate ? _s.gate->vault() : nullptr;
    // Runs on each state change but skips the vault it last handled. While the gate has no vault,
    // the keys already taken stay taken.
    if (!vault || vault == _followed)
        return;
    _followed = vault;
    _grab(storedShortcut(*vault));
}

void QuickCopy::_grab(const QKeySequence& keys) {
    // Set before the signal, so a listener calling statusText() gets the new keys.
    _keys = keys;
    if (_s.shortcut)
        _s.shortcut->set(keys);
    Q_EMIT shortcutChanged();
}

QString QuickCopy::statusText() const {
    const QString keys = _keys.toString(QKeySequence::NativeText);
    if (_keys.isEmpty())
        return u"Off. Choose keys to copy a code from any program."_s;
    switch (_s.shortcut ? _s.shortcut->status() : GlobalShortcut::Status::unsupported) {
    case GlobalShortcut::Status::active:
    case GlobalShortcut::Status::off:
        return u"Press %1 in any program to search your accounts and copy a code."_s.arg(keys);
    case GlobalShortcut::Status::taken:
        return u"Another program already uses %1. Choose other keys."_s.arg(keys);
    case GlobalShortcut::Status::invalid:
        return unusableKeysText(_keys);
    case GlobalShortcut::Status::unsupported:
        break;
    }
    return u"This desktop doesn't allow global shortcuts, so %1 can't open quick copy here."_s.arg(keys);
}

QString QuickCopy::unusableKeysText(const QKeySequence& keys) {
    return u"%1 can't be used from other programs. Use Ctrl, Alt or Super with a key, or a function key."_s.arg(
        keys.toString(QKeySequence::NativeText));
}

QCoro::Task<> QuickCopy::setShortcut(QKeySequence keys) {
    Vault* vault = _s.gate ? _s.gate->vault() : nullptr;
    // keys[0] needs at least one combination, hence the test; "Ctrl+K, Ctrl+C" becomes "Ctrl+K".
    // Empty keys pass through and turn the shortcut off.
    if (!keys.isEmpty())
        keys = QKeySequence(keys[0]); // one combination, not a sequence of them
    if (vault) {
        vault->settings["quickCopyShortcut"] = keys.toString(QKeySequence::PortableText).toStdString();
        _followed = vault;
    }
    _grab(keys); // taken at once: the settings row tells whether it worked
    if (vault)
        co_await vault->saveChange();
}

void QuickCopy::trigger() {
    if (_triggering)
        return; // the lock's question is already up
    runFlow(_s.overlayHost, _trigger());
}

QCoro::Task<> QuickCopy::_trigger() {
    // This object may be deleted while the gate is being waited for. self tells, and no member is
    // touched after the wait until it has been checked.
    const QPointer<QuickCopy> self(this);
    _triggering = true;
    bool show = false;
    try {
        show = _s.gate && co_await _s.gate->readyForQuickCopy();
    } catch (...) {
        // Without this reset an exception would leave trigger() returning early from then on.
        if (self)
            _triggering = false;
        throw;
    }
    if (!self)
        co_return;
    _triggering = false;
    // Asked for after the wait, since the gate's vault may have changed meanwhile.
    Vault* vault = _s.gate ? _s.gate->vault() : nullptr;
    if (!show || !vault) {
        if (_s.showWindow && (!_s.gate || _s.gate->state() != Gate::State::locked))
            _s.showWindow(); // no accounts open: the window says why
        co_return;
    }
    if (!_box) {
        QuickCopyBox::Services s;
        s.clock = _s.clock;
        s.copier = _s.copier;
        s.overlayHost = _s.overlayHost;
        // The box's callbacks hold the gate weakly: once it is gone, this one does nothing and
        // openVault gives null, which stops _copy() from changing a counter.
        s.accountsChanged = [gate = QPointer<Gate>(_s.gate)] {
            if (gate)
                gate->vaultChanged();
        };
        s.openVault = [gate = QPointer<Gate>(_s.gate)]() -> const Vault* { return gate ? gate->vault() : nullptr; };
        _box = new QuickCopyBox(std::move(s));
    }
    // Null when no screen holds the cursor; popUp() then takes the primary one.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    _box->popUp(*vault, screen);
}

} // namespace zendari
