#pragma once
// The main screen: one live card per account, searched, selected with the keyboard, copied, reordered,
// edited and deleted. Cards are a model and a painting delegate, so that a tick computes and paints only
// the cards in view, however many accounts there are.

#include "core/account.h"
#include "core/clock.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class CodeCopier;
class CountBadge;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QTimer;
class Vault;
class HomeScreen;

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

// The visible list as a model. Moving rows moves accounts in the vault (only while nothing is filtered).
class CardsModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit CardsModel(HomeScreen& screen) : _screen(screen) {}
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
    HomeScreen& _screen;
};

class CardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CardDelegate(HomeScreen& screen, QObject* parent)
        : QStyledItemDelegate(parent), _screen(screen) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    HomeScreen& _screen;
};

class HomeScreen : public QWidget {
    Q_OBJECT

public:
    struct Options {
        std::shared_ptr<const Clock> clock;
        CodeCopier* copier = nullptr;
        QWidget* overlayHost = nullptr;
        std::function<void()> onAdd;
        std::function<void()> onSettings;
        std::chrono::milliseconds tick{1000};
    };

    HomeScreen(Vault& vault, Options options, QWidget* parent);

    // The accounts the query lets through, in list order.
    QList<AccountPtr> _visible() const;
    int selectedIndex() const { return _selected; }
    QString query() const { return _query; }
    void setQuery(const QString& text);
    bool isWide() const { return _wide; }
    // "edit", then "earlier" and "later" only in the grid with an empty query, then "delete".
    QStringList menuEntries() const;
    CardContent cardContent(int visibleIndex, Timestamp now) const;
    Timestamp frameTime() const { return _frameTime; }
    QListView* cardsView() const { return _view; }

    void _move(int step);
    QCoro::Task<> _copy(AccountPtr account);
    QCoro::Task<> _shift(AccountPtr account, int step);
    QCoro::Task<> _nextHotp(AccountPtr account);
    QCoro::Task<> _edit(AccountPtr account);
    QCoro::Task<> _delete(AccountPtr account);
    QCoro::Task<> _reorder(int from, int to);
    // Runs a flow started by the user to its end; a failure is told in a snack message.
    void _start(QCoro::Task<> flow);
    void _onCopy(int visibleIndex);
    void _showMenu(int visibleIndex, const QPoint& globalPos);
    void _runMenuEntry(int visibleIndex, const QString& entry);

public Q_SLOTS:
    // Redraws from the vault: counts, empty states, filter, and the cards in view.
    void refresh();
    // The once-a-second redraw: codes and rings of the cards in view.
    void tick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _applyLayout();
    void _rebuildVisible();

    Vault& _vault;
    Options _o;
    QList<AccountPtr> _visibleList;
    int _selected = 0;
    QString _query;
    bool _wide = false;
    Timestamp _frameTime;
    CardsModel _model;
    CardDelegate* _delegate;
    QTimer* _tick;
    QWidget* _sidebar;
    QWidget* _sidebarDivider;
    QWidget* _wideTitle;
    QWidget* _toolRow;
    QWidget* _wideFooter;
    QWidget* _narrowTitle;
    QWidget* _narrowGap;
    QLineEdit* _search;
    CountBadge* _wideCount;
    CountBadge* _narrowCount;
    QPushButton* _fab;
    QStackedWidget* _cardsArea;
    QLabel* _emptyText;
    QLabel* _noMatchText;
    QListView* _view;
};
