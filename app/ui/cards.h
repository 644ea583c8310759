#pragma once
// The home screen's cards: what one card shows, where its parts are, the list model over the visible
// accounts, the delegate that paints a card and answers clicks on it, and the view that holds them. One
// CardLayout serves painting and hit-testing, so what is drawn and what is clicked can't drift apart.

#include "core/clock.h"

#include <QAbstractListModel>
#include <QFont>
#include <QListView>
#include <QRect>
#include <QStyledItemDelegate>
#include <optional>

class QTimer;

namespace zendari {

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
    bool focused = false; // the keyboard's card, while the keyboard is in use in the cards area
    bool counterBased = false;
};

// Where the parts of a card are, for painting and for hit-testing alike. The kind line gets its room before
// the website pill, which is cut first; the code is never cut: its font shrinks until it fits.
struct CardLayout {
    CardLayout(const QRect& card, const CardContent& content);
    QRect card, kind, pill, more, title, accountCaps, accountPill, divider, code, seconds, ring, next;
    QString kindText; // in capitals, cut to fit `kind`
    QString codeText; // grouped for reading
    QFont codeFont;   // what the code is drawn with

    static QFont codeFontOf(int pixelSize);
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
    // What stays the same for a card while the list around it changes: its account's id.
    virtual QString cardKey(int visibleIndex) const = 0;
    // The card the keyboard acts on, or -1 when there is none.
    virtual int keyboardCard() const = 0;
    // Opens the card's "More" menu as the keyboard does: its first entry lit.
    virtual void menuRequested(int visibleIndex) = 0;
};

// The visible list as a model. Moving rows moves accounts in the vault (only while nothing is filtered).
class CardsModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The card's key (CardSource::cardKey), for those that follow a card across changes of the list.
    static constexpr int KeyRole = Qt::UserRole;

    explicit CardsModel(CardSource& source) : _source(source) {}
    CardSource& source() const { return _source; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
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
    // "More" over the menu button.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    CardSource& _source;
};

// The list or grid of cards. A wheel notch scrolls half a card; the list can leave room under its last
// card (for the floating button); and, when allowed, a card of the list is dragged to another place: it
// follows the mouse, a line shows where it will land, and the drop moves the row through the model.
class CardsView : public QListView {
    Q_OBJECT

public:
    explicit CardsView(QWidget* parent);
    void setBottomPadding(int pixels);
    // Room above the first card, after setSpacing(): it may be less than the spacing.
    void setTopPadding(int pixels);
    int bottomPadding() const { return _bottomPadding; }
    void setDragReorder(bool on);
    bool dragReorder() const { return _dragReorder; }
    bool dragging() const { return _dragRow >= 0; }
    // Lays the cards out for the current size at once, rather than on Qt's delayed timer.
    void layoutNow() { doItemsLayout(); }
    // The grid for the viewport's width: tiles of at most `maxTile` with kCardGap between them, in as many
    // columns as that takes, sharing the width; laid out at once.
    void fitGrid(int maxTile);
    // How far one notch of a mouse wheel scrolls.
    static int wheelStep();
    // Whether the keyboard's card shows a focus ring: like a button's, once the keyboard is in use here
    // (Tab brought it, or a key moved the selection), until a mouse press or the focus leaving.
    bool keyboardFocusShown() const { return _keyboardFocus && hasFocus(); }
    void setKeyboardFocus(bool on);
    // Tells an assistive tool, when one listens, that the keyboard's card is now the one in this row.
    void announceCard(int row);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void reset() override;

private:
    // Where the dragged card would land: the row it goes before, counted before it is taken out.
    int _dropRow(int y) const;
    void _cancelDrag();
    void _autoScroll();

    int _bottomPadding = 0;
    bool _dragReorder = false;
    double _wheelRest = 0; // part of a step left over from fine-grained wheels
    bool _keyboardFocus = false;
    int _pressRow = -1;
    QPoint _pressAt;
    int _dragRow = -1; // the card being dragged
    QPoint _dragAt;    // the mouse, in the viewport
    QPoint _grab;      // where on the card it was taken
    QTimer* _scroller;
};

// Every card is this high, in both layouts; tiles of the grid keep this gap between them both ways.
constexpr int kCardHeight = 184;
constexpr int kCardGap = 14;

} // namespace zendari
