#include "ui/home.h"

#include "core/backup_status.h"
#include "core/totp.h"
#include "core/vault.h"
#include "ui/account_dialog.h"
#include "ui/account_search.h"
#include "ui/clipboard.h"
#include "ui/flow.h"
#include "ui/format.h"
#include "ui/icons.h"
#include "ui/notice_banner.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>
#include <zendari_version.h>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

constexpr int kWideFrom = 760;
constexpr int kMaxTile = 380;
constexpr int kUnderLastCard = 96; // the narrow list's room under its last card, clear of the floating button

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

// A sidebar item: its icon, 12 px, its label, on the tile the theme draws for its name. Qt's push button
// puts only a few pixels between an icon and its caption, so the item draws the icon itself in the room
// the theme's left padding keeps for it, and lets the style draw the tile and the caption (in the colour
// the theme gives it, under the mouse too).
class SidebarItem : public QPushButton {
public:
    static constexpr int kIcon = 20;
    static constexpr int kGap = 12;

    SidebarItem(const QString& icon, const QString& label, bool active, QWidget* parent)
        : QPushButton(label, parent), _icon(icon), _active(active) {
        setAccessibleName(label);
        setFlat(true);
        setProperty("cornerRadius", 8);
    }

    QSize sizeHint() const override {
        QSize s = QPushButton::sizeHint();
        s.setHeight(std::max(s.height(), kIcon + 20)); // the icon and the tile's vertical padding
        return s;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionButton o;
        initStyleOption(&o);
        p.drawControl(QStyle::CE_PushButton, o);
        const QRect label = style()->subElementRect(QStyle::SE_PushButtonContents, &o, this);
        const QRectF icon(label.left() - kGap - kIcon, label.center().y() + 1 - kIcon / 2.0, kIcon, kIcon);
        const bool lit = _active || (o.state & QStyle::State_MouseOver);
        paintIcon(p, _icon, icon, lit ? Palette::text() : Palette::muted());
    }

private:
    QString _icon;
    bool _active;
};

} // namespace

// --- the screen --------------------------------------------------------------------------------------

HomeScreen::HomeScreen(Vault& vault, Services services, QWidget* parent)
    : HomeView(parent), _vault(vault), _s(std::move(services)), _model(*this) {
    setObjectName(u"homeScreen"_s);
    _frameTime = _s.clock->now();
    if (!_s.overlayHost)
        _s.overlayHost = this;

    _sidebar = _buildSidebar();
    _sidebarDivider = new QFrame(this);
    _sidebarDivider->setObjectName(u"sidebarDivider"_s);
    _sidebarDivider->setFixedWidth(1);

    // The main column holds the parts of both layouts; _applyLayout shows one set.
    auto* main = new QWidget(this);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _wideTitle = _buildWideTitle(main);
    _search = _buildSearch(main);
    _toolRow = _buildToolRow(main);
    _narrowTitle = _buildNarrowTitle(main);
    _narrowGap = new QWidget(main);
    _narrowGap->setFixedHeight(12);
    // In the narrow layout the search field sits in its own row, lined up with the cards below it.
    _narrowSearch = new QWidget(main);
    new QVBoxLayout(_narrowSearch);
    _narrowSearch->layout()->setContentsMargins(16, 8, 16, 4);
    _cardsArea = _buildCardsArea(main);
    _wideFooter = _buildFooter(main);
    _reminderRow = _buildReminder(main);
    for (QWidget* w : {_wideTitle, _toolRow, _narrowTitle, _narrowGap, _narrowSearch, _reminderRow})
        column->addWidget(w);
    column->addWidget(_cardsArea, 1);
    column->addWidget(_wideFooter);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_sidebar);
    row->addWidget(_sidebarDivider);
    row->addWidget(main, 1);

    _fab = _buildFab();

    _tick = new QTimer(this);
    connect(_tick, &QTimer::timeout, this, &HomeScreen::tick);
    _tick->start(_s.tick);

    _rebuildVisible();
    _applyLayout();
    refresh();
}

void HomeScreen::_openAdd() {
    if (_s.onAdd)
        _s.onAdd();
}

void HomeScreen::_openSettings() {
    if (_s.onSettings)
        _s.onSettings();
}

// The wide layout's sidebar: the brand, the three items and the version footer.
QWidget* HomeScreen::_buildSidebar() {
    auto* sidebar = new QFrame(this);
    sidebar->setObjectName(u"sidebar"_s);
    sidebar->setFixedWidth(220);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(16, 18, 16, 14);
    auto* brand = new QHBoxLayout;
    auto* shield = new IconView(u"shield"_s, 38, &Palette::accent, sidebar);
    shield->setObjectName(u"brandMark"_s);
    shield->setAccessibleName(u"Zendari Auth"_s);
    auto* names = new QVBoxLayout;
    QLabel* zendari = text(u"ZENDARI"_s, 17, QFont::ExtraBold, sidebar, u"brandName"_s);
    QFont zf = zendari->font();
    zf.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    zendari->setFont(zf);
    QLabel* auth = text(u"AUTH"_s, 11, QFont::Normal, sidebar);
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
        auto* b = new SidebarItem(icon, label, active, sidebar);
        b->setObjectName(name); // its look comes from the theme, by its name
        // The item of the screen already shown does nothing, so the keyboard passes it by.
        if (active)
            b->setFocusPolicy(Qt::NoFocus);
        side->addWidget(b);
        return b;
    };
    _sideItems = {sideItem(u"key"_s, u"Accounts"_s, true, u"sideAccounts"_s),
                  sideItem(u"add_circle"_s, u"Add account"_s, false, u"sideAdd"_s),
                  sideItem(u"settings"_s, u"Settings"_s, false, u"sideSettings"_s)};
    connect(_sideItems[1], &QPushButton::clicked, this, &HomeScreen::_openAdd);
    connect(_sideItems[2], &QPushButton::clicked, this, &HomeScreen::_openSettings);
    side->addStretch();
    auto* sideLine = new QFrame(sidebar);
    sideLine->setObjectName(u"divider"_s);
    side->addWidget(sideLine);
    QLabel* version = text(u"v"_s + QStringLiteral(ZENDARI_VERSION_TEXT) + u" · stays on this device"_s, 11,
                           QFont::Normal, sidebar);
    version->setProperty("role", u"muted"_s);
    side->addWidget(version);
    return sidebar;
}

QWidget* HomeScreen::_buildWideTitle(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(u"appBar"_s);
    bar->setFixedHeight(60);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->addWidget(text(u"Accounts"_s, 22, QFont::Bold, bar, u"appBarTitle"_s));
    return bar;
}

QLineEdit* HomeScreen::_buildSearch(QWidget* parent) {
    auto* search = new QLineEdit(parent);
    search->setObjectName(u"searchField"_s);
    search->setPlaceholderText(u"Search accounts or websites…"_s);
    search->setAccessibleName(u"Search accounts or websites"_s);
    QAction* icon = search->addAction(themedIcon(u"search"_s, &Palette::muted), QLineEdit::LeadingPosition);
    icon->setText(u"Search"_s); // its button's name for screen readers; pressing it puts the keyboard here
    connect(icon, &QAction::triggered, search, [search] { search->setFocus(Qt::OtherFocusReason); });
    // Our own clear button, drawn from the icon set: the style's one is a PNG, and decoding it loads every
    // image-format plug-in and its libraries at start for one small cross. Like the style's, it shows only
    // while there is text and never takes the keyboard.
    QAction* clear = search->addAction(themedIcon(u"close"_s, &Palette::muted), QLineEdit::TrailingPosition);
    clear->setObjectName(u"searchClear"_s);
    clear->setText(u"Clear search"_s);
    clear->setVisible(false);
    connect(clear, &QAction::triggered, search, &QLineEdit::clear);
    connect(search, &QLineEdit::textChanged, clear,
            [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    connect(search, &QLineEdit::textChanged, this, &HomeScreen::setQuery);
    search->installEventFilter(this); // Escape empties it, as the clear button does
    return search;
}

// The wide layout's row above the cards: "Your accounts", the count, the search field (put in by
// _applyLayout) and "Add".
QWidget* HomeScreen::_buildToolRow(QWidget* parent) {
    auto* toolRow = new QWidget(parent);
    auto* tr = new QHBoxLayout(toolRow);
    tr->setContentsMargins(24, 16, 24, 8);
    tr->addWidget(text(u"Your accounts"_s, 18, QFont::Bold, toolRow));
    _wideCount = new CountBadge(0, toolRow);
    tr->addWidget(_wideCount);
    tr->addSpacing(12);
    auto* add = makeButton(u"Add"_s, "filled", u"addButton"_s, toolRow);
    add->setIcon(themedIcon(u"add"_s, &Palette::onAccent));
    add->setIconSize(QSize(18, 18));
    add->setAccessibleName(u"Add"_s);
    connect(add, &QPushButton::clicked, this, &HomeScreen::_openAdd);
    tr->addStretch();
    tr->addWidget(add);
    _addButton = add;
    return toolRow;
}

QWidget* HomeScreen::_buildNarrowTitle(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(u"appBar"_s);
    bar->setFixedHeight(56);
    auto* nt = new QHBoxLayout(bar);
    nt->setContentsMargins(16, 0, 8, 0);
    nt->addWidget(text(u"Zendari Auth"_s, 22, QFont::Bold, bar, u"appBarTitle"_s));
    _narrowCount = new CountBadge(0, bar);
    nt->addWidget(_narrowCount);
    nt->addStretch();
    _gear = new QPushButton(bar);
    _gear->setIcon(themedIcon(u"settings"_s, &Palette::muted));
    _gear->setIconSize(QSize(24, 24));
    _gear->setFixedSize(48, 48);
    _gear->setObjectName(u"settingsButton"_s);
    _gear->setToolTip(u"Settings"_s);
    _gear->setAccessibleName(u"Settings"_s);
    _gear->setFlat(true);
    connect(_gear, &QPushButton::clicked, this, &HomeScreen::_openSettings);
    nt->addWidget(_gear);
    return bar;
}

// The empty-vault text, the no-match text and the cards view, one shown at a time.
QStackedWidget* HomeScreen::_buildCardsArea(QWidget* parent) {
    auto* area = new QStackedWidget(parent);
    _emptyText = text(u"No accounts yet.\nAdd one to scan a setup QR code."_s, 14, QFont::Normal, area,
                      u"emptyText"_s);
    _noMatchText = text(u"No accounts match your search."_s, 14, QFont::Normal, area, u"noMatchText"_s);
    for (QLabel* l : {_emptyText, _noMatchText}) {
        l->setAlignment(Qt::AlignCenter);
        l->setProperty("role", u"muted"_s);
        area->addWidget(l);
    }
    _view = new CardsView(area);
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
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(_view->verticalScrollBar(), &QScrollBar::rangeChanged, this, &HomeScreen::_fitNarrowMargins);
    area->addWidget(_view);
    return area;
}

QWidget* HomeScreen::_buildFooter(QWidget* parent) {
    QLabel* footer =
        text(u"Click (Copy) · Enter (Copy) · Arrows (Navigate)"_s, 12, QFont::Normal, parent, u"footer"_s);
    footer->setAlignment(Qt::AlignCenter);
    footer->setProperty("role", u"muted"_s); // and a line above it, from the theme
    footer->setProperty("floating", true);   // snack messages rise above it rather than hide the hints
    return footer;
}

// The narrow layout's floating "Add account" button, placed by resizeEvent.
QPushButton* HomeScreen::_buildFab() {
    auto* fab = makeButton(u"Add account"_s, "filled", u"fab"_s, this);
    fab->setIcon(themedIcon(u"add"_s, &Palette::onAccent));
    fab->setProperty("cornerRadius", 16);
    fab->setProperty("floating", true); // snack messages keep clear of it
    fab->setIconSize(QSize(20, 20));
    fab->setAccessibleName(u"Add account"_s);
    connect(fab, &QPushButton::clicked, this, &HomeScreen::_openAdd);
    return fab;
}

// "Changes are not backed up", in a row of its own between the search and the cards: it takes its room from
// the cards area, so it never covers a card or the floating button.
QWidget* HomeScreen::_buildReminder(QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(u"backupReminderRow"_s);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(16, 4, 16, 8); // set again for each layout by _applyLayout
    _reminder = new NoticeBanner(u"backup"_s, &Palette::accent, row);
    _reminder->setObjectName(u"backupReminder"_s);
    _reminder->setText(u"Changes are not backed up"_s);
    _reminder->setButtonsBesideFrom(0); // a short sentence: one slim line in either layout
    QPushButton* now = _reminder->addButton(u"Back up now"_s, "text", u"backUpNowButton"_s);
    connect(now, &QPushButton::clicked, this, [this] {
        if (_backUpNow)
            _start(_backUpNow());
    });
    QPushButton* close = _reminder->addButton(QString(), "text", u"backupReminderClose"_s);
    close->setIcon(themedIcon(u"close"_s, &Palette::muted));
    close->setIconSize(QSize(18, 18));
    close->setToolTip(u"Close"_s);
    close->setAccessibleName(u"Close"_s);
    connect(close, &QPushButton::clicked, this, [this] { _start(_dismissReminder()); });
    layout->addWidget(_reminder);
    row->hide();
    return row;
}

void HomeScreen::setBackUpNow(std::function<QCoro::Task<>()> backUpNow) {
    _backUpNow = std::move(backUpNow);
    _showReminder();
}

void HomeScreen::_showReminder() {
    const bool due = _backUpNow && backupReminderDue(_vault);
    if (due == _reminderRow->isVisibleTo(this))
        return;
    // The keyboard doesn't vanish with the reminder: it goes on to the cards.
    const bool hadFocus = _reminderRow->isAncestorOf(QApplication::focusWidget());
    _reminderRow->setVisible(due);
    if (hadFocus && !due)
        _view->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> HomeScreen::_dismissReminder() {
    // Hidden until the next change, across restarts too: the vault keeps which change it was closed at.
    dismissBackupReminder(_vault.settings);
    _showReminder();
    co_await _vault.saveChange(); // a failure is the vault's own notice
}

void HomeScreen::cardDropped(int from, int to) {
    _start(_reorder(from, to));
}

void HomeScreen::nextClicked(int visibleIndex) {
    if (visibleIndex >= 0 && visibleIndex < _visibleList.size())
        _start(_nextHotp(_visibleList[visibleIndex]));
}

QString HomeScreen::cardKey(int visibleIndex) const {
    return visibleIndex >= 0 && visibleIndex < _visibleList.size() ? _visibleList[visibleIndex]->id
                                                                   : QString();
}

int HomeScreen::keyboardCard() const {
    return _visibleList.isEmpty() ? -1 : std::clamp(_selected, 0, int(_visibleList.size()) - 1);
}

void HomeScreen::menuRequested(int visibleIndex) {
    // Where the keyboard opens it: under the card's dots, the card brought into view first.
    if (visibleIndex < 0 || visibleIndex >= _visibleList.size())
        return;
    _scrollToCard(visibleIndex);
    const QRect rect = _view->visualRect(_model.index(visibleIndex));
    const CardLayout l(rect, cardContent(visibleIndex, _frameTime));
    _showMenu(visibleIndex, _view->viewport()->mapToGlobal(l.more.bottomLeft()), /*fromKeyboard=*/true);
}

QList<AccountPtr> HomeScreen::_visible() const {
    return _visibleList;
}

void HomeScreen::_rebuildVisible() {
    _visibleList = searchAccounts(_vault.accounts, _query);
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
    c.focused = _view->keyboardFocusShown() && i == std::clamp(_selected, 0, int(_visibleList.size()) - 1);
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
    _showNarrowRows();
    _model.reset();
    tick();
}

void HomeScreen::tick() {
    // Backups end on their own time, and the bridge changes accounts: the reminder follows within a second.
    _showReminder();
    // One moment for every card of this redraw; only the cards in view are painted, so only they compute.
    _frameTime = _s.clock->now();
    _view->viewport()->update();
}

void HomeScreen::_showNarrowRows() {
    // The narrow layout's search row shows for more than three accounts; or for fewer, while a search typed
    // before still filters them (in the wide layout, or before a delete), or it could not be seen or
    // cleared. Without it, a gap stands above the cards.
    const bool search = !_wide && (_vault.accounts.size() > 3 || !_query.isEmpty());
    _narrowSearch->setVisible(search);
    _narrowGap->setVisible(!_wide && !search);
}

void HomeScreen::_applyTabOrder() {
    // Search, then the reminder's buttons when it shows, then the cards, then adding, then the rest: the gear
    // and the sidebar come last. Hidden ones are skipped, so one chain serves both layouts.
    QList<QWidget*> chain{_search};
    for (QPushButton* b : _reminder->findChildren<QPushButton*>())
        chain << b;
    chain << _view << _addButton << _fab;
    for (QPushButton* item : _sideItems)
        chain << item;
    chain << _gear;
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void HomeScreen::_applyLayout() {
    const bool wide = width() >= kWideFrom;
    const bool switched = wide != _wide;
    // Hiding the row that holds the search field takes the keyboard from it: ask before anything is hidden.
    const bool hadFocus = _search->hasFocus();
    _wide = wide;
    for (QWidget* w : {_sidebar, _sidebarDivider, _wideTitle, _toolRow, _wideFooter})
        w->setVisible(wide);
    _narrowTitle->setVisible(!wide);
    _fab->setVisible(!wide);
    // Lined up with the cards below it.
    _reminderRow->layout()->setContentsMargins(wide ? 24 : 16, wide ? 0 : 4, wide ? 24 : 16, wide ? 0 : 8);

    // The search field lives in the tool row (wide) or in its own row above the cards (narrow). It moves
    // only when the layout changes, so typing in it survives resizing the window.
    QWidget* searchHome = wide ? _toolRow : _narrowSearch;
    // Its row is shown first: a hidden field can't take the keyboard back.
    _showNarrowRows();
    if (_search->parentWidget() != searchHome) {
        if (wide)
            static_cast<QHBoxLayout*>(_toolRow->layout())->insertWidget(3, _search, 1);
        else
            _narrowSearch->layout()->addWidget(_search);
        _search->show();
        // Where the narrow layout leaves the field out, the keyboard goes to the cards, never to a hidden
        // field.
        if (hadFocus && _search->isVisibleTo(this))
            _search->setFocus();
        else if (hadFocus)
            _view->setFocus();
        _applyTabOrder(); // moving the field took it out of its place in the chain
    }

    if (wide) {
        _view->setViewMode(QListView::IconMode);
        _view->setFlow(QListView::LeftToRight);
        _view->setWrapping(true);
        _view->setResizeMode(QListView::Adjust);
        _view->setMovement(QListView::Static);
        _view->setDragReorder(false);
        _view->setBottomPadding(0);
        _view->setSpacing(0);
        _view->setTopPadding(0);
        _cardsArea->setContentsMargins(24, 8, 24 - kCardGap, 8);
        QResizeEvent resize(_view->viewport()->size(), _view->viewport()->size());
        eventFilter(_view->viewport(), &resize);
    } else {
        _view->setViewMode(QListView::ListMode);
        _view->setFlow(QListView::TopToBottom);
        _view->setWrapping(false);
        _view->setGridSize(QSize());
        // 16 on either side and 12 between cards (the view's spacing goes round each card), 4 above.
        _view->setSpacing(6);
        _view->setTopPadding(4);
        _fitNarrowMargins();
        _view->setMovement(QListView::Static);
        // Reordering by dragging, only while nothing is filtered; room under the last card for the
        // floating button.
        _view->setDragReorder(_query.isEmpty());
        _view->setBottomPadding(12 - _view->spacing() + kUnderLastCard); // the last card's 12, then the room
    }
    if (switched && !_visibleList.isEmpty()) {
        // The selected card stays in sight across the change of layout, once the cards are laid out anew.
        QTimer::singleShot(0, this, [self = QPointer<HomeScreen>(this)] {
            if (self && !self->_visibleList.isEmpty())
                self->_scrollToCard(std::clamp(self->_selected, 0, int(self->_visibleList.size()) - 1));
        });
    }
}

void HomeScreen::_fitNarrowMargins() {
    // 16 on either side with the view's spacing of 6; a scroll bar, when there is one, takes the right-hand
    // margin rather than adding to it, so the cards stay centred under the search field.
    if (_wide)
        return;
    const bool bar = _view->verticalScrollBar()->maximum() > _view->verticalScrollBar()->minimum();
    const int right = bar ? std::max(0, 10 - _view->verticalScrollBar()->sizeHint().width()) : 10;
    _cardsArea->setContentsMargins(10, 0, right, 0);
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
    // The cards area takes the keyboard when the screen is shown, and again when a screen over it closes;
    // not when the window only comes back from being minimised, where the keyboard stays where it was.
    if (!event->spontaneous())
        _view->setFocus();
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _view->viewport() && event->type() == QEvent::Resize) {
        if (_wide)
            _view->fitGrid(kMaxTile);
        else // a list row is as wide as the viewport, which a scroll bar can narrow: lay the rows out again
            Q_EMIT _model.layoutChanged();
        return false;
    }
    if (watched == _search && event->type() == QEvent::KeyPress)
        return _searchKey(static_cast<QKeyEvent*>(event));
    if (watched == _view && event->type() == QEvent::KeyPress)
        return _cardsKey(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

bool HomeScreen::_searchKey(QKeyEvent* key) {
    // Escape empties the search like its clear button, and can be undone like it; with nothing typed it
    // goes on to whatever else listens for it.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (key->key() == Qt::Key_Escape && !_search->text().isEmpty()) {
        _search->clear();
        return true;
    }
    // Type a name, press Enter: the code of the card it found (the first, when several match) is copied.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !_visibleList.isEmpty()) {
        _start(_copy(_visibleList[std::clamp(_selected, 0, int(_visibleList.size()) - 1)]));
        return true;
    }
    // Down goes on into the cards, where the arrows then move the selection.
    if (key->key() == Qt::Key_Down && !_visibleList.isEmpty()) {
        _view->setFocus(Qt::TabFocusReason);
        _scrollToCard(std::clamp(_selected, 0, int(_visibleList.size()) - 1));
        return true;
    }
    return false;
}

bool HomeScreen::_cardsKey(QKeyEvent* key) {
    const bool modifierOnly = key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control ||
                              key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta;
    if (!modifierOnly && key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        _view->setKeyboardFocus(true); // the keyboard is in use here: its card shows the ring
    if (key->key() == Qt::Key_F10 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
        _showMenuOfSelected(); // the other usual key for a context menu
        return true;
    }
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
        _showMenuOfSelected();
        return true;
    default:
        return false;
    }
}

void HomeScreen::_showMenuOfSelected() {
    // The "More" menu of the selected card, for those who don't use a mouse.
    menuRequested(keyboardCard());
}

void HomeScreen::_move(int step) {
    if (_visibleList.isEmpty())
        return;
    _selected = std::clamp(_selected + step, 0, int(_visibleList.size()) - 1);
    _scrollToCard(_selected);
    tick();
    _view->announceCard(_selected);
}

void HomeScreen::_scrollToCard(int row) {
    const QModelIndex index = _model.index(row);
    _view->scrollTo(index);
    if (_wide || !_fab->isVisible())
        return;
    // The floating button lies over the foot of the narrow list: a card brought into view comes up clear of
    // it, with a card's gap between, so its ring or "Next" isn't hidden.
    const QRect card = _view->visualRect(index);
    const int fabTop = _view->viewport()->mapFrom(this, _fab->geometry().topLeft()).y();
    const int overlap = card.bottom() + 1 + 12 - fabTop;
    if (overlap > 0 && card.top() - overlap >= 0)
        _view->verticalScrollBar()->setValue(_view->verticalScrollBar()->value() + overlap);
}

void HomeScreen::_start(QCoro::Task<> flow) {
    // A failed save leaves the change made in memory; the cards show what the vault holds now.
    const QPointer<HomeScreen> self(this);
    runFlow(_s.overlayHost, std::move(flow), [self] {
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
    const QString code = account->codeAt(_s.clock->now()); // the code of this moment, not the one on screen
    if (_s.copier)
        co_await _s.copier->copyCode(code);
    if (!self || !isVisible())
        co_return;
    showSnack(_s.overlayHost,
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
    // The selection goes with the moved card, so the keyboard can move it again at once.
    if (const qsizetype at = _visibleList.indexOf(account); at >= 0) {
        _selected = int(at);
        _scrollToCard(_selected);
        tick();
    }
    co_await _vault.saveChange();
}

QCoro::Task<> HomeScreen::_reorder(int from, int to) {
    if (from < 0 || from >= _vault.accounts.size() || to < 0 || to >= _vault.accounts.size())
        co_return;
    _vault.accounts.move(from, to);
    refresh();
    co_await _vault.saveChange();
}

QCoro::Task<> HomeScreen::_nextHotp(AccountPtr account) {
    const QPointer<HomeScreen> self(this);
    account->advanceCounter();
    co_await _vault.saveChange();
    if (self)
        refresh();
}

QCoro::Task<> HomeScreen::_edit(AccountPtr account) {
    const QPointer<HomeScreen> self(this);
    const bool confirmed =
        co_await showAccountDialog(_s.overlayHost, account, u"Save"_s, u"Edit account"_s, _s.clock);
    if (!self || !confirmed)
        co_return;
    co_await _vault.saveChange();
    if (self)
        refresh();
}

QCoro::Task<> HomeScreen::_delete(AccountPtr account) {
    const QPointer<HomeScreen> self(this);
    const bool confirmed = co_await confirmDestructive(
        _s.overlayHost, u"deleteDialog"_s, u"Delete "_s + accountTitle(*account) + u'?',
        u"You will lose this account's codes. Before deleting, turn off two-factor login on that website or "
        u"make sure you have its backup codes, or you could be locked out."_s,
        u"Delete"_s, u"deleteButton"_s);
    if (!self || !confirmed)
        co_return;
    _vault.accounts.removeOne(account);
    refresh();
    co_await _vault.saveChange();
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

void HomeScreen::_showMenu(int visibleIndex, const QPoint& globalPos, bool fromKeyboard) {
    static const QHash<QString, QString> captions{{u"edit"_s, u"Edit"_s},
                                                  {u"earlier"_s, u"Move earlier"_s},
                                                  {u"later"_s, u"Move later"_s},
                                                  {u"delete"_s, u"Delete"_s}};
    // On the heap and watched: the lock can take this screen away while the menu is open (its own event loop
    // runs meanwhile), and then neither the menu nor the screen may be touched afterwards.
    const QPointer<HomeScreen> self(this);
    const QPointer<QMenu> menu = new QMenu(this);
    menu->setObjectName(u"moreMenu"_s);
    for (const QString& entry : menuEntries())
        menu->addAction(captions.value(entry))->setData(entry);
    // It opens inside the window: from the dots near its right edge (the keyboard opens it there), leftwards.
    const QRect frame(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    QPoint at = globalPos;
    at.setX(std::max(frame.left(), std::min(at.x(), frame.right() + 1 - menu->sizeHint().width())));
    // Opened from the keyboard, the first entry is lit, so Enter picks it and the arrows start from it.
    if (fromKeyboard && !menu->actions().isEmpty()) {
        QAction* first = menu->actions().constFirst();
        // Once it shows: a menu lights no entry until it is open.
        QTimer::singleShot(0, menu, [menu, first] {
            if (menu)
                menu->setActiveAction(first);
        });
    }
    QAction* chosen = menu->exec(at);
    if (!self || !menu)
        return;
    const QString entry = chosen ? chosen->data().toString() : QString();
    delete menu.data();
    if (!entry.isEmpty()) // dismissing it does nothing
        _runMenuEntry(visibleIndex, entry);
}

} // namespace zendari
