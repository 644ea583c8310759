#pragma once
// The main screen: one live card per account, searched, selected with the keyboard, copied, reordered,
// edited and deleted. Cards are a model and a painting delegate, so that a tick computes and paints only
// the cards in view, however many accounts there are.

#include "core/account.h"
#include "core/clock.h"
#include "ui/cards.h"
#include "ui/home_view.h"

#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace zendari {

class CodeCopier;
class CountBadge;
class NoticeBanner;
class Vault;

class HomeScreen : public HomeView, private CardSource {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<const Clock> clock;
        CodeCopier* copier = nullptr;
        QWidget* overlayHost = nullptr;
        std::function<void()> onAdd;
        std::function<void()> onSettings;
        std::chrono::milliseconds tick{1000};
    };

    HomeScreen(Vault& vault, Services services, QWidget* parent);

    int selectedIndex() const { return _selected; }
    QString query() const { return _query; }
    void setQuery(const QString& text);
    bool isWide() const { return _wide; }
    // "edit", then "earlier" and "later" only in the grid with an empty query, then "delete".
    QStringList menuEntries() const;
    CardContent cardContent(int visibleIndex, Timestamp now) const override;
    Timestamp frameTime() const override { return _frameTime; }
    CardsView* cardsView() const { return _view; }

    // "Back up now" of the reminder that changes are not backed up: a backup at once, or the export of one.
    // Until it is given the reminder never shows.
    void setBackUpNow(std::function<QCoro::Task<>()> backUpNow);

    void refresh() override;
    // The once-a-second redraw: codes and rings of the cards in view.
    void tick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class HomeScreenTestPeer;

    // The accounts the query lets through, in list order.
    QList<AccountPtr> _visible() const;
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
    void _showMenu(int visibleIndex, const QPoint& globalPos, bool fromKeyboard = false);
    void _showMenuOfSelected();
    void _scrollToCard(int row);
    void _runMenuEntry(int visibleIndex, const QString& entry);
    // The keys the search field and the cards take for themselves: true when the key was used.
    bool _searchKey(QKeyEvent* key);
    bool _cardsKey(QKeyEvent* key);

    // CardSource
    int cardCount() const override { return int(_visibleList.size()); }
    bool canReorder() const override { return _query.isEmpty(); }
    void cardDropped(int from, int to) override;
    void cardClicked(int visibleIndex) override { _onCopy(visibleIndex); }
    void moreClicked(int visibleIndex, const QPoint& globalPos) override {
        _showMenu(visibleIndex, globalPos);
    }
    void nextClicked(int visibleIndex) override;
    QString cardKey(int visibleIndex) const override;
    int keyboardCard() const override;
    void menuRequested(int visibleIndex) override;

    // The parts of the screen, built once; _applyLayout shows those of the current layout.
    QWidget* _buildSidebar();
    QWidget* _buildWideTitle(QWidget* parent);
    QWidget* _buildToolRow(QWidget* parent);
    QWidget* _buildNarrowTitle(QWidget* parent);
    QLineEdit* _buildSearch(QWidget* parent);
    QStackedWidget* _buildCardsArea(QWidget* parent);
    QWidget* _buildFooter(QWidget* parent);
    QPushButton* _buildFab();
    QWidget* _buildReminder(QWidget* parent);
    // Shows "Changes are not backed up" while the vault's backup status asks for it.
    void _showReminder();
    QCoro::Task<> _dismissReminder();
    void _openAdd();
    void _openSettings();

    void _applyLayout();
    void _applyTabOrder();
    void _showNarrowRows();
    void _fitNarrowMargins();
    void _rebuildVisible();

    Vault& _vault;
    Services _s;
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
    QWidget* _narrowSearch;
    QLineEdit* _search;
    CountBadge* _wideCount;
    CountBadge* _narrowCount;
    QPushButton* _fab;
    QPushButton* _addButton;
    QPushButton* _gear;
    QList<QPushButton*> _sideItems;
    QStackedWidget* _cardsArea;
    QLabel* _emptyText;
    QLabel* _noMatchText;
    CardsView* _view;
    std::function<QCoro::Task<>()> _backUpNow;
    QWidget* _reminderRow;
    NoticeBanner* _reminder;
};

} // namespace zendari
