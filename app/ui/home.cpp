#include "ui/home.h"

#include "core/totp.h"
#include "core/vault.h"
#include "ui/account_dialog.h"
#include "ui/clipboard.h"
#include "ui/flow.h"
#include "ui/format.h"
#include "ui/icons.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kCardHeight = 184;
constexpr int kWideFrom = 760;
constexpr int kMaxTile = 380;
constexpr int kGap = 14;

QFont pixelFont(int px, QFont::Weight weight = QFont::Normal) {
    QFont f;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

QLabel* text(const QString& s, int px, QFont::Weight weight, QWidget* parent, const QString& name = {}) {
    auto* l = new QLabel(s, parent);
    l->setFont(pixelFont(px, weight));
    l->setObjectName(name);
    return l;
}

} // namespace

// --- layout of a card --------------------------------------------------------------------------------

CardLayout::CardLayout(const QRect& r) : card(r) {
    const QRect in = r.adjusted(16, 14, -16, -14);
    const int rowH = 22;
    more = QRect(in.right() - 22, in.top(), 22, rowH);
    pill = QRect(more.left() - 8 - 170, in.top() + 1, 170, rowH - 2);
    kind = QRect(in.left(), in.top(), pill.left() - in.left() - 8, rowH);
    title = QRect(in.left(), in.top() + rowH + 8, in.width(), 24);
    accountCaps = QRect(in.left(), title.bottom() + 6, 78, rowH);
    accountPill = QRect(accountCaps.right() + 8, title.bottom() + 6, in.width() - 86, rowH - 2);
    code = QRect(in.left(), in.bottom() - 34, in.width() - 90, 34);
    divider = QRect(in.left(), code.top() - 8, in.width(), 1);
    ring = QRect(in.right() - 22, code.center().y() - 11, 22, 22);
    seconds = QRect(ring.left() - 8 - 36, code.top(), 36, code.height());
    next = QRect(in.right() - 76, code.center().y() - 15, 76, 30);
}

// --- model -------------------------------------------------------------------------------------------

int CardsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_screen._visible().size());
}

QVariant CardsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) {
        const CardContent c = _screen.cardContent(index.row(), _screen.frameTime());
        return c.title + u", "_s + spokenCode(c.code);
    }
    return {};
}

Qt::ItemFlags CardsModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (index.isValid())
        f |= Qt::ItemIsDragEnabled;
    return f;
}

bool CardsModel::moveRows(const QModelIndex& source, int row, int count, const QModelIndex& destination,
                          int child) {
    // Only a whole, unfiltered list is reordered, and one card at a time.
    if (source.isValid() || destination.isValid() || count != 1 || !_screen.query().isEmpty())
        return false;
    const int rows = rowCount();
    if (row < 0 || row >= rows || child < 0 || child > rows || child == row || child == row + 1)
        return false;
    // `child` counts before the removal; the vault wants the final position.
    const int finalPosition = child > row ? child - 1 : child;
    beginMoveRows({}, row, row, {}, child);
    endMoveRows();
    _screen._start(_screen._reorder(row, finalPosition));
    return true;
}

// --- delegate ----------------------------------------------------------------------------------------

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // In the list a card takes the row's width; in the grid the grid size decides.
    const auto* view = qobject_cast<const QListView*>(option.widget);
    if (view && view->viewMode() == QListView::ListMode)
        return {std::max(200, view->viewport()->width() - 2 * view->spacing()), kCardHeight};
    if (view && view->gridSize().isValid())
        return {view->gridSize().width() - kGap, kCardHeight};
    return {300, kCardHeight};
}

void CardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CardContent c = _screen.cardContent(index.row(), _screen.frameTime());
    const CardLayout l(option.rect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    // The card: rounded, accent outline when selected, a faint white tint under the mouse.
    const QRectF box = QRectF(option.rect).adjusted(1, 1, -1, -1);
    p->setPen(QPen(c.selected ? Palette::accent() : Palette::line(), c.selected ? 1.5 : 1.0));
    p->setBrush(Palette::card());
    p->drawRoundedRect(box, 8, 8);
    if (option.state & QStyle::State_MouseOver)
        p->fillRect(box.adjusted(1, 1, -1, -1), QColor(255, 255, 255, 8));

    // The kind line takes the width the website pill leaves.
    int kindRight = l.more.left() - 8;
    if (c.domain) {
        const int w = Pill::widthFor(*c.domain, 170);
        kindRight = l.more.left() - 8 - w;
        Pill::paint(*p, QRect(kindRight, l.pill.top(), w, l.pill.height()), *c.domain, Palette::green());
    }
    p->setPen(Palette::muted());
    QFont caps = pixelFont(11, QFont::DemiBold);
    caps.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    p->setFont(caps);
    const QRect kind(l.kind.left(), l.kind.top(), kindRight - 8 - l.kind.left(), l.kind.height());
    p->drawText(kind, Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(caps).elidedText(c.kindLine.toUpper(), Qt::ElideRight, kind.width()));
    // "More": three dots.
    p->setPen(Qt::NoPen);
    p->setBrush(Palette::muted());
    for (int i = -1; i <= 1; ++i)
        p->drawEllipse(QPointF(l.more.center().x(), l.more.center().y() + i * 5), 1.8, 1.8);

    p->setPen(Palette::text());
    const QFont titleFont = pixelFont(17, QFont::Bold);
    p->setFont(titleFont);
    p->drawText(l.title, Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(titleFont).elidedText(c.title, Qt::ElideRight, l.title.width()));
    if (c.accountRow) {
        p->setPen(Palette::muted());
        p->setFont(caps);
        p->drawText(l.accountCaps, Qt::AlignVCenter | Qt::AlignLeft, u"ACCOUNT"_s);
        const int w = Pill::widthFor(*c.accountRow, l.accountPill.width());
        Pill::paint(*p, QRect(l.accountPill.topLeft(), QSize(w, l.accountPill.height())), *c.accountRow,
                    Palette::accent());
    }
    p->fillRect(l.divider, Palette::line());

    QFont codeFont = pixelFont(26, QFont::Bold);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    codeFont.setStyleHint(QFont::Monospace);
    p->setFont(codeFont);
    p->setPen(c.urgent ? Palette::red() : Palette::text());
    p->drawText(l.code, Qt::AlignVCenter | Qt::AlignLeft, groupCode(c.code));

    if (c.secondsLeft) {
        p->setFont(pixelFont(12));
        p->setPen(c.urgent ? Palette::red() : Palette::muted());
        p->drawText(l.seconds, Qt::AlignVCenter | Qt::AlignRight, QString::number(*c.secondsLeft) + u's');
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(Palette::line(), 3));
        const QRectF ring = QRectF(l.ring).adjusted(1.5, 1.5, -1.5, -1.5);
        p->drawEllipse(ring);
        p->setPen(QPen(c.urgent ? Palette::red() : Palette::accent(), 3, Qt::SolidLine, Qt::RoundCap));
        const double fraction = double(*c.secondsLeft) / double(std::max<qint64>(1, c.period));
        p->drawArc(ring, 90 * 16, int(-360 * 16 * fraction));
    } else if (c.counterBased) {
        p->setFont(pixelFont(13, QFont::DemiBold));
        p->setPen(Palette::accent());
        p->drawText(l.next, Qt::AlignCenter, u"↻ Next"_s);
    }
    p->restore();
}

bool CardDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() != Qt::LeftButton)
        return false;
    const CardLayout l(option.rect);
    const QPoint at = e->position().toPoint();
    const int row = index.row();
    if (l.more.adjusted(-6, -6, 6, 6).contains(at)) {
        _screen._showMenu(row, e->globalPosition().toPoint());
        return true;
    }
    const QList<AccountPtr> visible = _screen._visible();
    if (row < visible.size() && visible[row]->type == OtpType::hotp && l.next.contains(at)) {
        _screen._start(_screen._nextHotp(visible[row]));
        return true;
    }
    _screen._onCopy(row);
    return true;
}

// --- the screen --------------------------------------------------------------------------------------

HomeScreen::HomeScreen(Vault& vault, Options options, QWidget* parent)
    : QWidget(parent), _vault(vault), _o(std::move(options)), _model(*this) {
    setObjectName(u"homeScreen"_s);
    _frameTime = _o.clock->now();
    if (!_o.overlayHost)
        _o.overlayHost = this;

    // Sidebar (wide layout).
    _sidebar = new QFrame(this);
    _sidebar->setObjectName(u"sidebar"_s);
    _sidebar->setFixedWidth(220);
    _sidebar->setStyleSheet(u"QFrame#sidebar { background: %1; }"_s.arg(Palette::panel().name()));
    auto* side = new QVBoxLayout(_sidebar);
    side->setContentsMargins(16, 18, 16, 14);
    auto* brand = new QHBoxLayout;
    auto* shield = text(u"Z"_s, 20, QFont::Black, _sidebar);
    shield->setFixedSize(38, 38);
    shield->setAlignment(Qt::AlignCenter);
    shield->setAccessibleName(u"Zendari Auth"_s);
    shield->setStyleSheet(
        u"color: white; background: %1; border-radius: 10px;"_s.arg(Palette::accent().name()));
    auto* names = new QVBoxLayout;
    QLabel* zendari = text(u"ZENDARI"_s, 17, QFont::ExtraBold, _sidebar);
    QFont zf = zendari->font();
    zf.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    zendari->setFont(zf);
    QLabel* auth = text(u"AUTH"_s, 11, QFont::Normal, _sidebar);
    QFont af = auth->font();
    af.setLetterSpacing(QFont::AbsoluteSpacing, 5);
    auth->setFont(af);
    auth->setProperty("role", u"muted"_s);
    names->addWidget(zendari);
    names->addWidget(auth);
    brand->addWidget(shield);
    brand->addLayout(names);
    brand->addStretch();
    side->addLayout(brand);
    side->addSpacing(18);
    auto sideItem = [&](const QString& icon, const QString& label, bool active, const QString& name) {
        auto* b = new QPushButton(label, _sidebar);
        b->setIcon(themedIcon(icon, active ? &Palette::text : &Palette::muted));
        b->setIconSize(QSize(20, 20));
        b->setObjectName(name);
        b->setAccessibleName(label);
        b->setFlat(true);
        b->setStyleSheet(active ? u"text-align: left; padding: 9px 12px; border-radius: 8px; background: %1; "
                                  u"border: 1px solid %2; color: %3; font-weight: 600;"_s.arg(
                                      Palette::card().name(), Palette::line().name(), Palette::text().name())
                                : u"text-align: left; padding: 9px 12px; border-radius: 8px; border: none; "
                                  u"color: %1; font-weight: 600;"_s.arg(Palette::muted().name()));
        side->addWidget(b);
        return b;
    };
    sideItem(u"key"_s, u"Accounts"_s, true, u"sideAccounts"_s);
    connect(sideItem(u"add_circle"_s, u"Add account"_s, false, u"sideAdd"_s), &QPushButton::clicked, this,
            [this] {
                if (_o.onAdd)
                    _o.onAdd();
            });
    connect(sideItem(u"settings"_s, u"Settings"_s, false, u"sideSettings"_s), &QPushButton::clicked, this,
            [this] {
                if (_o.onSettings)
                    _o.onSettings();
            });
    side->addStretch();
    auto* sideLine = new QFrame(_sidebar);
    sideLine->setObjectName(u"divider"_s);
    side->addWidget(sideLine);
    QLabel* version = text(u"v0.1.0 · stays on this device"_s, 11, QFont::Normal, _sidebar);
    version->setProperty("role", u"muted"_s);
    side->addWidget(version);
    _sidebarDivider = new QFrame(this);
    _sidebarDivider->setFixedWidth(1);
    _sidebarDivider->setStyleSheet(u"background: %1;"_s.arg(Palette::line().name()));

    // Main column.
    auto* main = new QWidget(this);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _wideTitle = new QWidget(main);
    _wideTitle->setObjectName(u"appBar"_s);
    _wideTitle->setFixedHeight(60);
    auto* wt = new QHBoxLayout(_wideTitle);
    wt->setContentsMargins(24, 0, 24, 0);
    wt->addWidget(text(u"Accounts"_s, 22, QFont::Bold, _wideTitle, u"appBarTitle"_s));

    _search = new QLineEdit(main);
    _search->setObjectName(u"searchField"_s);
    _search->setPlaceholderText(u"Search accounts or websites…"_s);
    _search->setAccessibleName(u"Search accounts or websites"_s);
    _search->setClearButtonEnabled(true);
    connect(_search, &QLineEdit::textChanged, this, &HomeScreen::setQuery);

    _toolRow = new QWidget(main);
    auto* tr = new QHBoxLayout(_toolRow);
    tr->setContentsMargins(24, 16, 24, 8);
    tr->addWidget(text(u"Your accounts"_s, 18, QFont::Bold, _toolRow));
    _wideCount = new CountBadge(0, _toolRow);
    tr->addWidget(_wideCount);
    tr->addSpacing(12);
    auto* add = makeButton(u"Add"_s, "filled", u"addButton"_s, _toolRow);
    add->setIcon(fixedIcon(u"add"_s, Qt::white));
    add->setIconSize(QSize(18, 18));
    add->setAccessibleName(u"Add"_s);
    connect(add, &QPushButton::clicked, this, [this] {
        if (_o.onAdd)
            _o.onAdd();
    });
    tr->addStretch();
    tr->addWidget(add);

    _narrowTitle = new QWidget(main);
    _narrowTitle->setObjectName(u"appBar"_s);
    _narrowTitle->setFixedHeight(56);
    auto* nt = new QHBoxLayout(_narrowTitle);
    nt->setContentsMargins(16, 0, 8, 0);
    nt->addWidget(text(u"Zendari Auth"_s, 22, QFont::Bold, _narrowTitle, u"appBarTitle"_s));
    _narrowCount = new CountBadge(0, _narrowTitle);
    nt->addWidget(_narrowCount);
    nt->addStretch();
    auto* gear = new QPushButton(_narrowTitle);
    gear->setIcon(themedIcon(u"settings"_s, &Palette::muted));
    gear->setIconSize(QSize(24, 24));
    gear->setFixedSize(48, 48);
    gear->setObjectName(u"settingsButton"_s);
    gear->setToolTip(u"Settings"_s);
    gear->setAccessibleName(u"Settings"_s);
    gear->setFlat(true);
    connect(gear, &QPushButton::clicked, this, [this] {
        if (_o.onSettings)
            _o.onSettings();
    });
    nt->addWidget(gear);
    _narrowGap = new QWidget(main);
    _narrowGap->setFixedHeight(12);

    _cardsArea = new QStackedWidget(main);
    _emptyText = text(u"No accounts yet.\nAdd one to scan a setup QR code."_s, 14, QFont::Normal, _cardsArea,
                      u"emptyText"_s);
    _noMatchText = text(u"No accounts match your search."_s, 14, QFont::Normal, _cardsArea, u"noMatchText"_s);
    for (QLabel* l : {_emptyText, _noMatchText}) {
        l->setAlignment(Qt::AlignCenter);
        l->setProperty("role", u"muted"_s);
        _cardsArea->addWidget(l);
    }
    _view = new QListView(_cardsArea);
    _view->setObjectName(u"cards"_s);
    _view->setAccessibleName(u"Accounts"_s);
    _view->setModel(&_model);
    _delegate = new CardDelegate(*this, _view);
    _view->setItemDelegate(_delegate);
    _view->setMouseTracking(true);
    _view->setUniformItemSizes(true);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setSelectionMode(QAbstractItemView::NoSelection);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setFocusPolicy(Qt::StrongFocus);
    _view->installEventFilter(this);
    _view->viewport()->installEventFilter(this); // the grid follows the width of the cards area
    _view->setStyleSheet(u"QListView { background: transparent; }"_s);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _cardsArea->addWidget(_view);

    QLabel* footer =
        text(u"Click (Copy) · Enter (Copy) · Arrows (Navigate)"_s, 12, QFont::Normal, main, u"footer"_s);
    footer->setAlignment(Qt::AlignCenter);
    _wideFooter = footer;
    _wideFooter->setProperty("role", u"muted"_s);
    _wideFooter->setStyleSheet(u"border-top: 1px solid %1; padding: 8px;"_s.arg(Palette::line().name()));

    column->addWidget(_wideTitle);
    column->addWidget(_toolRow);
    column->addWidget(_narrowTitle);
    column->addWidget(_narrowGap);
    column->addWidget(_cardsArea, 1);
    column->addWidget(_wideFooter);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_sidebar);
    row->addWidget(_sidebarDivider);
    row->addWidget(main, 1);

    _fab = makeButton(u"Add account"_s, "filled", u"fab"_s, this);
    _fab->setIcon(fixedIcon(u"add"_s, Qt::white));
    _fab->setIconSize(QSize(20, 20));
    _fab->setAccessibleName(u"Add account"_s);
    _fab->setObjectName(u"fab"_s);
    connect(_fab, &QPushButton::clicked, this, [this] {
        if (_o.onAdd)
            _o.onAdd();
    });

    _tick = new QTimer(this);
    connect(_tick, &QTimer::timeout, this, &HomeScreen::tick);
    _tick->start(_o.tick);

    _rebuildVisible();
    _applyLayout();
    refresh();
}

QList<AccountPtr> HomeScreen::_visible() const {
    return _visibleList;
}

void HomeScreen::_rebuildVisible() {
    const QString q = _query.trimmed().toLower();
    if (q.isEmpty()) {
        _visibleList = _vault.accounts;
        return;
    }
    _visibleList.clear();
    for (const AccountPtr& a : _vault.accounts) {
        bool match = a->issuer.toLower().contains(q) || a->label.toLower().contains(q);
        for (qsizetype i = 0; !match && i < a->domains.size(); ++i)
            match = a->domains[i].toLower().contains(q);
        if (match)
            _visibleList.append(a);
    }
}

void HomeScreen::setQuery(const QString& text) {
    _query = text;
    _selected = 0;
    if (_search->text() != text)
        _search->setText(text);
    _applyLayout(); // reordering depends on the query
    refresh();
}

QStringList HomeScreen::menuEntries() const {
    if (_wide && _query.isEmpty())
        return {u"edit"_s, u"earlier"_s, u"later"_s, u"delete"_s};
    return {u"edit"_s, u"delete"_s};
}

CardContent HomeScreen::cardContent(int i, Timestamp now) const {
    CardContent c;
    if (i < 0 || i >= _visibleList.size())
        return c;
    const Account& a = *_visibleList[i];
    c.counterBased = a.type == OtpType::hotp;
    c.kindLine = c.counterBased ? u"HOTP · %1 digits · #%2"_s.arg(a.digits).arg(a.counter)
                                : u"TOTP · %1 digits · %2s"_s.arg(a.digits).arg(a.period);
    c.title = accountTitle(a);
    if (!a.issuer.isEmpty() && !a.label.isEmpty())
        c.accountRow = a.label;
    if (!a.domains.isEmpty())
        c.domain = a.domains.first();
    try {
        c.code = a.codeAt(now);
        if (!c.counterBased) {
            c.period = a.period;
            c.secondsLeft = secondsLeft(a.period, now);
        }
    } catch (const std::exception&) {
        c.code = u"—"_s; // a record written elsewhere that can't make a code; the screen carries on
    }
    c.urgent = c.secondsLeft && *c.secondsLeft <= 5;
    c.selected = i == _selected && _visibleList.size() > 1;
    return c;
}

void HomeScreen::refresh() {
    _rebuildVisible();
    _wideCount->setCount(_vault.accounts.size());
    _narrowCount->setCount(_vault.accounts.size());
    if (_vault.accounts.isEmpty())
        _cardsArea->setCurrentWidget(_emptyText);
    else if (_visibleList.isEmpty())
        _cardsArea->setCurrentWidget(_noMatchText);
    else
        _cardsArea->setCurrentWidget(_view);
    _narrowGap->setVisible(!_wide && _vault.accounts.size() <= 3);
    if (!_wide)
        _search->setVisible(_vault.accounts.size() > 3);
    _model.reset();
    tick();
}

void HomeScreen::tick() {
    // One moment for every card of this redraw; only the cards in view are painted, so only they compute.
    _frameTime = _o.clock->now();
    _view->viewport()->update();
}

void HomeScreen::_applyLayout() {
    const bool wide = width() >= kWideFrom;
    _wide = wide;
    for (QWidget* w : {_sidebar, _sidebarDivider, _wideTitle, _toolRow, _wideFooter})
        w->setVisible(wide);
    _narrowTitle->setVisible(!wide);
    _fab->setVisible(!wide);
    _narrowGap->setVisible(!wide && _vault.accounts.size() <= 3);

    // The search field lives in the tool row (wide) or above the cards (narrow).
    auto* toolLayout = static_cast<QHBoxLayout*>(_toolRow->layout());
    auto* column = static_cast<QVBoxLayout*>(_cardsArea->parentWidget()->layout());
    if (wide) {
        column->removeWidget(_search);
        toolLayout->insertWidget(3, _search, 1);
        _search->setVisible(true);
    } else {
        toolLayout->removeWidget(_search);
        column->insertWidget(column->indexOf(_narrowGap) + 1, _search);
        _search->setVisible(_vault.accounts.size() > 3);
    }

    if (wide) {
        _view->setViewMode(QListView::IconMode);
        _view->setFlow(QListView::LeftToRight);
        _view->setWrapping(true);
        _view->setResizeMode(QListView::Adjust);
        _view->setMovement(QListView::Static);
        _view->setDragDropMode(QAbstractItemView::NoDragDrop);
        _view->setSpacing(0);
        _cardsArea->setContentsMargins(24, 8, 24 - kGap, 8);
        QResizeEvent resize(_view->viewport()->size(), _view->viewport()->size());
        eventFilter(_view->viewport(), &resize);
    } else {
        _view->setViewMode(QListView::ListMode);
        _view->setFlow(QListView::TopToBottom);
        _view->setWrapping(false);
        _view->setGridSize(QSize());
        _view->setSpacing(6);
        _cardsArea->setContentsMargins(10, 0, 10, 0);
        // Reordering by dragging, only while nothing is filtered.
        const bool drag = _query.isEmpty();
        _view->setDragDropMode(drag ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
        _view->setDefaultDropAction(Qt::MoveAction);
        _view->setMovement(drag ? QListView::Snap : QListView::Static);
    }
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _applyLayout();
    _fab->adjustSize();
    _fab->move(width() - _fab->width() - 20, height() - _fab->height() - 20);
    _fab->raise();
    _model.reset();
}

void HomeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _view->setFocus(); // the cards area takes the keyboard when the screen is first shown
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _view->viewport() && event->type() == QEvent::Resize && !_wide) {
        // A list row is as wide as the viewport, which a scroll bar can narrow: lay the rows out again.
        Q_EMIT _model.layoutChanged();
        return false;
    }
    if (watched == _view->viewport() && event->type() == QEvent::Resize && _wide) {
        // Tiles of at most 380 with gaps of 14: as many columns as that takes, sharing the width. Each grid
        // cell is a tile and the gap after it, so the view reaches one gap past the cards area (its right
        // margin is a gap smaller) and the last gap falls outside.
        const int width = std::max(1, _view->viewport()->width() - kGap);
        const int columns = std::max(1, int(std::ceil(double(width) / double(kMaxTile + kGap))));
        // QListView wraps a row once it would touch the viewport's last pixel, so keep one pixel spare.
        const int tile = (width - 1 - kGap * (columns - 1)) / columns;
        const QSize grid(tile + kGap, kCardHeight + kGap);
        if (_view->gridSize() != grid)
            _view->setGridSize(grid);
        return false;
    }
    if (watched == _view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only bare keys; Num Lock (the keypad flag) doesn't count as a modifier.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Right:
            _move(+1);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Left:
            _move(-1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!_visibleList.isEmpty())
                _start(_copy(_visibleList[std::clamp(_selected, 0, int(_visibleList.size()) - 1)]));
            return true;
        case Qt::Key_Menu:
            // The "More" menu of the selected card, for those who don't use a mouse.
            if (!_visibleList.isEmpty()) {
                const int row = std::clamp(_selected, 0, int(_visibleList.size()) - 1);
                const QRect rect = _view->visualRect(_model.index(row));
                _showMenu(row, _view->viewport()->mapToGlobal(CardLayout(rect).more.bottomLeft()));
            }
            return true;
        default:
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HomeScreen::_move(int step) {
    if (_visibleList.isEmpty())
        return;
    _selected = std::clamp(_selected + step, 0, int(_visibleList.size()) - 1);
    _view->scrollTo(_model.index(_selected));
    tick();
}

void HomeScreen::_start(QCoro::Task<> flow) {
    // A failed save leaves the change made in memory; the cards show what the vault holds now.
    const QPointer<HomeScreen> self(this);
    runFlow(_o.overlayHost, std::move(flow), [self] {
        if (self)
            self->refresh();
    });
}

void HomeScreen::_onCopy(int visibleIndex) {
    if (visibleIndex < 0 || visibleIndex >= _visibleList.size())
        return;
    _selected = visibleIndex;
    tick();
    _start(_copy(_visibleList[visibleIndex]));
}

QCoro::Task<> HomeScreen::_copy(AccountPtr account) {
    const QPointer<HomeScreen> self(this);
    const QString code = account->codeAt(_o.clock->now()); // the code of this moment, not the one on screen
    if (_o.copier)
        co_await _o.copier->copyCode(code);
    if (!self || !isVisible())
        co_return;
    showSnack(_o.overlayHost,
              u"Copied "_s + accountTitle(*account) + u" code. The clipboard clears in 30 seconds."_s, 2000);
}

QCoro::Task<> HomeScreen::_shift(AccountPtr account, int step) {
    const QPointer<HomeScreen> self(this);
    const qsizetype i = _vault.accounts.indexOf(account);
    const qsizetype j = i + step;
    if (i < 0 || j < 0 || j >= _vault.accounts.size())
        co_return;
    _vault.accounts.move(i, j);
    refresh();
    co_await _vault.save();
}

QCoro::Task<> HomeScreen::_reorder(int from, int to) {
    if (from < 0 || from >= _vault.accounts.size() || to < 0 || to >= _vault.accounts.size())
        co_return;
    _vault.accounts.move(from, to);
    refresh();
    co_await _vault.save();
}

QCoro::Task<> HomeScreen::_nextHotp(AccountPtr account) {
    const QPointer<HomeScreen> self(this);
    account->advanceCounter();
    co_await _vault.save();
    if (self)
        refresh();
}

QCoro::Task<> HomeScreen::_edit(AccountPtr account) {
    const QPointer<HomeScreen> self(this);
    const bool confirmed =
        co_await showAccountDialog(_o.overlayHost, account, u"Save"_s, u"Edit account"_s, _o.clock);
    if (!self || !confirmed)
        co_return;
    co_await _vault.save();
    if (self)
        refresh();
}

QCoro::Task<> HomeScreen::_delete(AccountPtr account) {
    const QPointer<HomeScreen> self(this);
    const bool confirmed = co_await confirmDestructive(
        _o.overlayHost, u"deleteDialog"_s, u"Delete "_s + accountTitle(*account) + u'?',
        u"You will lose this account's codes. Before deleting, turn off two-factor login on that website or "
        u"make sure you have its backup codes, or you could be locked out."_s,
        u"Delete"_s, u"deleteButton"_s);
    if (!self || !confirmed)
        co_return;
    _vault.accounts.removeOne(account);
    refresh();
    co_await _vault.save();
    if (!self)
        co_return;
    _selected = std::clamp(_selected, 0, std::max(0, int(_vault.accounts.size()) - 1));
    refresh();
}

void HomeScreen::_runMenuEntry(int visibleIndex, const QString& entry) {
    if (visibleIndex < 0 || visibleIndex >= _visibleList.size())
        return;
    const AccountPtr account = _visibleList[visibleIndex];
    if (entry == u"edit")
        _start(_edit(account));
    else if (entry == u"delete")
        _start(_delete(account));
    else if (entry == u"earlier")
        _start(_shift(account, -1));
    else if (entry == u"later")
        _start(_shift(account, +1));
}

void HomeScreen::_showMenu(int visibleIndex, const QPoint& globalPos) {
    static const QHash<QString, QString> captions{{u"edit"_s, u"Edit"_s},
                                                  {u"earlier"_s, u"Move earlier"_s},
                                                  {u"later"_s, u"Move later"_s},
                                                  {u"delete"_s, u"Delete"_s}};
    QMenu menu(this);
    menu.setObjectName(u"moreMenu"_s);
    for (const QString& entry : menuEntries())
        menu.addAction(captions.value(entry))->setData(entry);
    if (QAction* chosen = menu.exec(globalPos)) // dismissing it does nothing
        _runMenuEntry(visibleIndex, chosen->data().toString());
}
