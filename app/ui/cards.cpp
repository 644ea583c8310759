#include "ui/cards.h"

#include "ui/format.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>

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
    return parent.isValid() ? 0 : int(_source.cardCount());
}

QVariant CardsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) {
        const CardContent c = _source.cardContent(index.row(), _source.frameTime());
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
        _source.moreClicked(row, e->globalPosition().toPoint());
        return true;
    }
    if (l.next.contains(at) && _source.cardContent(row, _source.frameTime()).counterBased) {
        _source.nextClicked(row);
        return true;
    }
    _source.cardClicked(row);
    return true;
}
