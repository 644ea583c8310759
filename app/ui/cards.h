#pragma once
// The home screen's cards: what one card shows, where its parts are, the list model over the visible
// accounts and the delegate that paints a card and answers clicks on it. One CardLayout serves painting
// and hit-testing, so what is drawn and what is clicked can't drift apart.

#include "core/clock.h"

#include <QAbstractListModel>
#include <QFont>
#include <QRect>
#include <QStyledItemDelegate>
#include <optional>

// What one card shows at one moment.
struct CardContent {
    QString kindLine; // as written; shown in capitals
    QString title;
    std::optional<QString> accountRow; // the label, when both issuer and label are set
    std::optional<QString> domain;     // the first website, if any
    QString code;                      // digits, or a dash when the record can't make a code
    std::optional<qint64> secondsLeft; // time-based accounts only
    qint64 period = 30;
    bool urgent = false;
    bool selected = false;
    bool counterBased = false;
};

// Where the parts of a card are, for painting and for hit-testing alike.
struct CardLayout {
    explicit CardLayout(const QRect& card);
    QRect card, kind, pill, more, title, accountCaps, accountPill, divider, code, seconds, ring, next;
};

// What the cards ask of the screen that shows them.
class CardSource {
public:
    virtual ~CardSource() = default;
    virtual int cardCount() const = 0;
    virtual CardContent cardContent(int visibleIndex, Timestamp now) const = 0;
    // The one moment every card of the current redraw shows.
    virtual Timestamp frameTime() const = 0;
    // Cards are reordered only while the whole list shows.
    virtual bool canReorder() const = 0;
    // The card at `from` was dropped so that it ends at `to` (counted after its removal).
    virtual void cardDropped(int from, int to) = 0;
    virtual void cardClicked(int visibleIndex) = 0;
    virtual void moreClicked(int visibleIndex, const QPoint& globalPos) = 0;
    virtual void nextClicked(int visibleIndex) = 0;
};

// The visible list as a model. Moving rows moves accounts in the vault (only while nothing is filtered).
class CardsModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit CardsModel(CardSource& source) : _source(source) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    bool moveRows(const QModelIndex& source, int row, int count, const QModelIndex& destination,
                  int child) override;
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    CardSource& _source;
};

// Paints a card from its content and turns clicks into the card's actions.
class CardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    CardDelegate(CardSource& source, QObject* parent) : QStyledItemDelegate(parent), _source(source) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    CardSource& _source;
};

// Every card is this high, in both layouts; tiles of the grid keep this gap between them both ways.
constexpr int kCardHeight = 184;
constexpr int kCardGap = 14;
