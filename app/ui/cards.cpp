#include "ui/cards.h"

#include "ui/accessibility.h"
#include "ui/format.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

QFont pixelFont(int px, QFont::Weight weight = QFont::Normal) {
    QFont f;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

} // namespace

// --- layout of a card --------------------------------------------------------------------------------

namespace {

constexpr int kRowHeight = 22;
constexpr int kMaxDomainPill = 170;
constexpr int kMinDomainPill = 72; // a cut pill narrower than this shows two or three letters and its ellipsis
constexpr int kCodeSize = 26;
constexpr int kSmallestCode = 8;

QFont secondsFont() {
    return pixelFont(12);
}

QFont nextFont() {
    return pixelFont(13, QFont::DemiBold);
}

// The width the text really takes: its advance, or its ink where a glyph reaches past that.
int textWidth(const QFontMetrics& fm, const QString& text) {
    return std::max(fm.horizontalAdvance(text), fm.boundingRect(text).right() + 1);
}

} // namespace

QFont CardLayout::codeFontOf(int pixelSize) {
    QFont f = pixelFont(pixelSize, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5 * pixelSize / kCodeSize);
    f.setStyleHint(QFont::Monospace);
    return f;
}

CardLayout::CardLayout(const QRect& r, const CardContent& c) : card(r) {
    const QRect in = r.adjusted(16, 14, -16, -14);

    // Top row: the kind line first, then the website pill in what is left, cut to fit; where not even a
    // few letters of it would fit, the pill is left out, unless it fits whole. Then "More".
    more = QRect(in.right() - 21, in.top(), 22, kRowHeight);
    const int rowRight = more.left() - 8;
    const int room = rowRight - in.left();
    const QString kindFull = c.kindLine.toUpper();
    const int kindWidth = int(std::ceil(CapsText::width(kindFull)));
    int pillWidth = 0;
    if (c.domain) {
        const int natural = Pill::widthFor(*c.domain, kMaxDomainPill);
        const int leftOver = room - kindWidth - 8;
        if (leftOver >= std::min(natural, kMinDomainPill)) {
            pillWidth = std::min(natural, leftOver);
            pill = QRect(rowRight - pillWidth, in.top() + 1, pillWidth, kRowHeight - 2);
        }
    }
    kind = QRect(in.left(), in.top(), std::max(0, pillWidth ? room - pillWidth - 8 : room), kRowHeight);
    kindText = kindWidth <= kind.width() ? kindFull : CapsText::elided(kindFull, kind.width());

    title = QRect(in.left(), in.top() + kRowHeight + 8, in.width(), 24);
    // "Account", then its pill 8 pixels to the right of the word.
    accountCaps =
        QRect(in.left(), title.bottom() + 6, int(std::ceil(CapsText::width(u"ACCOUNT"_s))), kRowHeight);
    accountPill = QRect(accountCaps.right() + 1 + 8, title.bottom() + 6,
                        std::max(0, in.right() - accountCaps.right() - 8), kRowHeight - 2);

    // Code row: the seconds and the ring, or "Next", on the right; the code takes the rest.
    const int codeTop = in.bottom() - 33;
    const int codeHeight = 34;
    ring = QRect(in.right() - 21, codeTop + codeHeight / 2 - 11, 22, 22);
    // As wide as the longest the seconds get (the whole period), so the code doesn't change size each second.
    const int secondsWidth = QFontMetrics(secondsFont()).horizontalAdvance(QString::number(c.period) + u's');
    seconds = QRect(ring.left() - 8 - secondsWidth, codeTop, secondsWidth, codeHeight);
    const int nextWidth = 8 + 18 + 6 + QFontMetrics(nextFont()).horizontalAdvance(u"Next"_s) + 10;
    next = QRect(in.right() + 1 - nextWidth, codeTop + codeHeight / 2 - 15, nextWidth, 30);
    int codeRight = in.right() + 1;
    if (c.secondsLeft)
        codeRight = seconds.left() - 12;
    else if (c.counterBased)
        codeRight = next.left() - 12;
    code = QRect(in.left(), codeTop, std::max(0, codeRight - in.left()), codeHeight);
    divider = QRect(in.left(), code.top() - 8, in.width(), 1);

    codeText = groupCode(c.code);
    codeFont = codeFontOf(kCodeSize);
    const int natural = textWidth(QFontMetrics(codeFont), codeText);
    if (natural > code.width()) {
        // Straight to about the right size, then down a pixel at a time: widths don't scale exactly.
        int size = std::clamp(kCodeSize * code.width() / std::max(1, natural), kSmallestCode, kCodeSize - 1);
        codeFont = codeFontOf(size);
        while (size > kSmallestCode && textWidth(QFontMetrics(codeFont), codeText) > code.width())
            codeFont = codeFontOf(--size);
    }
}

// --- model -------------------------------------------------------------------------------------------

int CardsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_source.cardCount());
}

QVariant CardsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == KeyRole)
        return _source.cardKey(index.row());
    if (role == Qt::DisplayRole) {
        const CardContent c = _source.cardContent(index.row(), _source.frameTime());
        return c.title + u", "_s + spokenCode(c.code);
    }
    if (role == Qt::AccessibleTextRole) {
        // The service and the account name; the code, which changes, is the description.
        const CardContent c = _source.cardContent(index.row(), _source.frameTime());
        return c.accountRow ? c.title + u", "_s + *c.accountRow : c.title;
    }
    if (role == Qt::AccessibleDescriptionRole) {
        const CardContent c = _source.cardContent(index.row(), _source.frameTime());
        const bool hasCode = std::any_of(c.code.begin(), c.code.end(), [](QChar ch) { return ch.isDigit(); });
        QString d = hasCode ? u"Code "_s + spokenCode(c.code) : u"No code"_s;
        if (c.secondsLeft)
            d += *c.secondsLeft == 1 ? u", 1 second left"_s : u", %1 seconds left"_s.arg(*c.secondsLeft);
        else if (c.counterBased)
            d += u", counter-based"_s;
        return d;
    }
    return {};
}

Qt::ItemFlags CardsModel::flags(const QModelIndex& index) const {
    Q_UNUSED(index);
    return Qt::ItemIsEnabled; // no selection: the screen keeps its own, and CardsView does the dragging
}

bool CardsModel::moveRows(const QModelIndex& source, int row, int count, const QModelIndex& destination,
                          int child) {
    // Only a whole, unfiltered list is reordered, and one card at a time.
    if (source.isValid() || destination.isValid() || count != 1 || !_source.canReorder())
        return false;
    const int rows = rowCount();
    if (row < 0 || row >= rows || child < 0 || child > rows || child == row || child == row + 1)
        return false;
    // `child` counts before the removal; the vault wants the final position.
    const int finalPosition = child > row ? child - 1 : child;
    beginMoveRows({}, row, row, {}, child);
    endMoveRows();
    _source.cardDropped(row, finalPosition);
    return true;
}

// --- delegate ----------------------------------------------------------------------------------------

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // In the list a card takes the row's width; in the grid the grid size decides.
    const auto* view = qobject_cast<const QListView*>(option.widget);
    if (view && view->viewMode() == QListView::ListMode)
        return {std::max(200, view->viewport()->width() - 2 * view->spacing()), kCardHeight};
    if (view && view->gridSize().isValid())
        return {view->gridSize().width() - kCardGap, kCardHeight};
    return {300, kCardHeight};
}

void CardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CardContent c = _source.cardContent(index.row(), _source.frameTime());
    const CardLayout l(option.rect, c);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    // The card: rounded, accent outline when selected, a faint white tint under the mouse.
    const QRectF box = QRectF(option.rect).adjusted(1, 1, -1, -1);
    p->setPen(QPen(c.selected ? Palette::accent() : Palette::line(), c.selected ? 1.5 : 1.0));
    p->setBrush(Palette::card());
    p->drawRoundedRect(box, 8, 8);
    if (c.focused) {
        // The keyboard's card: a ring just outside it, as around a focused button; also for a lone card.
        p->save();
        p->setPen(QPen(Palette::accent(), 2));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(box.adjusted(-3, -3, 3, 3), 11, 11);
        p->restore();
    }
    if (option.state & QStyle::State_MouseOver)
        p->fillRect(box.adjusted(1, 1, -1, -1), Palette::hoverTint());

    p->setPen(Palette::muted());
    CapsText::draw(*p, l.kind, l.kindText);
    if (c.domain && !l.pill.isEmpty())
        Pill::paint(*p, l.pill, *c.domain, Palette::green());
    paintIcon(*p, u"more_vert"_s, QRectF(l.more.center().x() - 8.5, l.more.center().y() - 8.5, 18, 18),
              Palette::muted());

    p->setPen(Palette::text());
    const QFont titleFont = pixelFont(17, QFont::Bold);
    p->setFont(titleFont);
    p->drawText(l.title, Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(titleFont).elidedText(c.title, Qt::ElideRight, l.title.width()));
    if (c.accountRow) {
        p->setPen(Palette::muted());
        CapsText::draw(*p, l.accountCaps, u"ACCOUNT"_s);
        const int w = Pill::widthFor(*c.accountRow, l.accountPill.width());
        Pill::paint(*p, QRect(l.accountPill.topLeft(), QSize(w, l.accountPill.height())), *c.accountRow,
                    Palette::accent());
    }
    p->fillRect(l.divider, Palette::line());

    p->setFont(l.codeFont);
    p->setPen(c.urgent ? Palette::red() : Palette::text());
    p->drawText(l.code, Qt::AlignVCenter | Qt::AlignLeft, l.codeText);

    if (c.secondsLeft) {
        p->setFont(secondsFont());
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
        // "Next" as a text button: the refresh icon and the caption in the accent colour.
        const QRect icon(l.next.left() + 8, l.next.center().y() - 8, 18, 18);
        paintIcon(*p, u"refresh"_s, icon, Palette::accent());
        p->setFont(nextFont());
        p->setPen(Palette::accent());
        p->drawText(l.next.adjusted(8 + 18 + 6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, u"Next"_s);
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
    const int row = index.row();
    const CardContent c = _source.cardContent(row, _source.frameTime());
    const CardLayout l(option.rect, c);
    const QPoint at = e->position().toPoint();
    if (l.more.adjusted(-6, -6, 6, 6).contains(at)) {
        _source.moreClicked(row, e->globalPosition().toPoint());
        return true;
    }
    if (c.counterBased && l.next.contains(at)) {
        _source.nextClicked(row);
        return true;
    }
    _source.cardClicked(row);
    return true;
}

bool CardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        const CardLayout l(option.rect, _source.cardContent(index.row(), _source.frameTime()));
        if (l.more.adjusted(-6, -6, 6, 6).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), u"More"_s, view->viewport(),
                               l.more.adjusted(-6, -6, 6, 6));
            return true;
        }
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- view --------------------------------------------------------------------------------------------

void CardsView::fitGrid(int maxTile) {
    // Each grid cell is a tile and the gap after it, so the view reaches one gap past the cards area (its
    // right margin is a gap smaller) and the last gap falls outside. Qt keeps room for the scroll bar when
    // it lays a grid out, shown or not: so do we, or the last column would wrap.
    QScrollBar* bar = verticalScrollBar();
    const int reserve = bar->isVisible() ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    const int width = std::max(1, viewport()->width() - reserve - kCardGap);
    const int columns = std::max(1, int(std::ceil(double(width) / double(maxTile + kCardGap))));
    // QListView wraps a row once it would touch the viewport's last pixel, so keep one pixel spare.
    const int tile = (width - 1 - kCardGap * (columns - 1)) / columns;
    const QSize grid(tile + kCardGap, kCardHeight + kCardGap);
    if (gridSize() != grid)
        setGridSize(grid);
    // Qt lays the tiles out again only some time after a resize; until then a row laid out for a narrower
    // width (a scroll bar that came and went) would wrap a column too early.
    layoutNow();
}

CardsView::CardsView(QWidget* parent) : QListView(parent), _scroller(new QTimer(this)) {
    installAccessibleInterfaces(); // the cards are list items with the actions of a card
    _scroller->setInterval(16);
    connect(_scroller, &QTimer::timeout, this, &CardsView::_autoScroll);
}

int CardsView::wheelStep() {
    return (kCardHeight + 12) / 2;
}

void CardsView::setBottomPadding(int pixels) {
    if (pixels == _bottomPadding)
        return;
    _bottomPadding = pixels;
    scheduleDelayedItemsLayout(); // the range follows with the next layout
}

void CardsView::setTopPadding(int pixels) {
    // The list keeps its spacing around every card, above the first one too; for less room there, the
    // viewport reaches the difference above the view, which clips it.
    setViewportMargins(0, pixels - spacing(), 0, 0);
}

void CardsView::setDragReorder(bool on) {
    _dragReorder = on;
    if (!on)
        _cancelDrag();
}

void CardsView::wheelEvent(QWheelEvent* event) {
    // Qt scrolls three "lines" a notch, and a line of this view is a whole card: far too much.
    QScrollBar* bar = verticalScrollBar();
    int pixels = event->pixelDelta().y(); // touchpads say how far they mean
    if (pixels == 0) {
        _wheelRest += event->angleDelta().y() / 120.0 * wheelStep();
        pixels = int(_wheelRest);
        _wheelRest -= pixels;
    }
    bar->setValue(bar->value() - pixels);
    event->accept();
}

void CardsView::updateGeometries() {
    // Qt sets the range to end at the last card, which would pull a list scrolled into the room below it
    // back up: keep the position across.
    QScrollBar* bar = verticalScrollBar();
    const int position = bar->value();
    QListView::updateGeometries();
    if (_bottomPadding > 0) {
        // Room under the last card, so that what floats over the bottom of the list never covers it.
        const int end = contentsSize().height() + _bottomPadding;
        bar->setRange(0, std::max(0, end - viewport()->height()));
        bar->setValue(position);
    }
}

void CardsView::setKeyboardFocus(bool on) {
    if (_keyboardFocus == on)
        return;
    _keyboardFocus = on;
    viewport()->update();
}

void CardsView::announceCard(int row) {
    if (!QAccessible::isActive() || !hasFocus() || !model() || row < 0 || row >= model()->rowCount())
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(row);
    QAccessible::updateAccessibility(&focus);
}

void CardsView::focusInEvent(QFocusEvent* event) {
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        setKeyboardFocus(true);
    QListView::focusInEvent(event);
    viewport()->update();
}

void CardsView::focusOutEvent(QFocusEvent* event) {
    // A menu or a dialog over the cards keeps the ring for when the keyboard comes back.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        setKeyboardFocus(false);
    QListView::focusOutEvent(event);
    viewport()->update();
}

void CardsView::mousePressEvent(QMouseEvent* event) {
    setKeyboardFocus(false);
    _pressRow = -1;
    if (_dragReorder && event->button() == Qt::LeftButton) {
        const QModelIndex at = indexAt(event->position().toPoint());
        if (at.isValid()) {
            _pressRow = at.row();
            _pressAt = event->position().toPoint();
        }
    }
    QListView::mousePressEvent(event);
}

void CardsView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!dragging() && _pressRow >= 0 && (event->buttons() & Qt::LeftButton) &&
        (at - _pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        _dragRow = _pressRow;
        _grab = _pressAt - visualRect(model()->index(_dragRow, 0)).topLeft();
        _scroller->start();
    }
    if (dragging()) {
        _dragAt = at;
        _autoScroll(); // and on, from the timer, while the mouse rests near an edge
        viewport()->update();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void CardsView::mouseReleaseEvent(QMouseEvent* event) {
    _pressRow = -1;
    if (!dragging()) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    // A drop is not a click: the card is not copied.
    const int from = _dragRow;
    const int to = _dropRow(event->position().toPoint().y());
    _cancelDrag();
    if (to != from && to != from + 1)
        model()->moveRows({}, from, 1, {}, to);
    event->accept();
}

void CardsView::keyPressEvent(QKeyEvent* event) {
    if (dragging() && event->key() == Qt::Key_Escape) {
        _cancelDrag();
        return;
    }
    QListView::keyPressEvent(event);
}

void CardsView::reset() {
    _cancelDrag(); // the rows changed under the drag
    _pressRow = -1;
    QListView::reset();
    if (QAccessible::isActive()) { // the cards came and went
        QAccessibleEvent changed(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&changed);
    }
}

void CardsView::_cancelDrag() {
    if (!dragging())
        return;
    _dragRow = -1;
    _scroller->stop();
    viewport()->update();
}

int CardsView::_dropRow(int y) const {
    const int rows = model() ? model()->rowCount() : 0;
    // The first card whose middle is below the mouse; after the last one when there is none.
    int lo = 0, hi = rows;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (visualRect(model()->index(mid, 0)).center().y() < y)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void CardsView::_autoScroll() {
    // Near the top or the bottom of the list while dragging, the list scrolls towards the mouse.
    const int edge = 48;
    const int h = viewport()->height();
    int step = 0;
    if (_dragAt.y() < edge)
        step = -std::max(2, (edge - _dragAt.y()) / 3);
    else if (_dragAt.y() > h - edge)
        step = std::max(2, (_dragAt.y() - (h - edge)) / 3);
    if (step != 0) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + step);
        viewport()->update();
    }
}

void CardsView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (!dragging())
        return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const int rows = model()->rowCount();
    // Where it would land: a line in the gap before that card, or under the last one.
    const int to = _dropRow(_dragAt.y());
    if (to != _dragRow && to != _dragRow + 1) {
        const QRect before = visualRect(model()->index(std::min(to, rows - 1), 0));
        const int y = to < rows ? before.top() - spacing() : before.bottom() + spacing();
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::accent());
        p.drawRoundedRect(QRectF(before.left(), y - 1.5, before.width(), 3), 1.5, 1.5);
    }
    // Its old place fades; the card itself follows the mouse, lifted by a soft shadow.
    const QModelIndex dragged = model()->index(_dragRow, 0);
    QColor veil = Palette::background();
    veil.setAlphaF(0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(veil);
    p.drawRoundedRect(QRectF(visualRect(dragged)), 8, 8);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(_dragAt - _grab, visualRect(dragged).size());
    option.state &= ~QStyle::State_MouseOver;
    for (int i = 1; i <= 4; ++i) {
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(QRectF(option.rect).adjusted(-i, -i + 3, i, i + 3), 8 + i, 8 + i);
    }
    itemDelegate()->paint(&p, option, dragged);
}

} // namespace zendari
