#pragma once
// The quick-copy box: a small window over everything, opened by the global shortcut, with a search field
// and the matching accounts' live codes; Enter copies the selected one and closes it. And QuickCopy, which
// decides what the shortcut does (the box, the lock's question first, or the main window when no accounts
// are open) and keeps the shortcut in step with the setting.

#include "core/account.h"
#include "core/clock.h"
#include "ui/global_shortcut.h"

#include <QKeySequence>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QScreen;
class QTimer;

namespace zendari {

class CodeCopier;
class Gate;
class Vault;

class QuickCopyBox : public QWidget {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<const Clock> clock;
        CodeCopier* copier = nullptr;
        // Told after a counter-based account spent a value, so the screens show the next one.
        std::function<void()> accountsChanged;
        // The vault open now, to tell whether the one the box was opened for is still there after a wait;
        // when not given, it always is.
        std::function<const Vault*()> openVault;
        // Where a failed copy is told (the main window's snack messages); may be null.
        QWidget* overlayHost = nullptr;
        std::chrono::milliseconds tick{1000};
    };
    static constexpr int kRows = 8;

    explicit QuickCopyBox(Services services);

    // Shows the box for `vault` in the middle of `screen`, with an empty search and the keyboard in it.
    void popUp(Vault& vault, QScreen* screen);
    QString query() const;
    void setQuery(const QString& text);
    int selectedIndex() const { return _selected; }
    // The accounts the search lets through, and the first of them that is drawn.
    const QList<AccountPtr>& matches() const { return _matches; }
    int firstShown() const { return _first; }
    bool isTicking() const;
    // The box's height with `rows` rows of accounts.
    static int heightForRows(int rows);

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class QuickCopyBoxTestPeer;
    class Rows;

    void _filter();
    void _move(int step);
    void _copySelected();
    QCoro::Task<> _copy(AccountPtr account, Vault* vault);
    void _redraw();

    Services _s;
    Vault* _vault = nullptr; // only while the box is open
    QList<AccountPtr> _matches;
    int _selected = 0;
    int _first = 0;
    QLineEdit* _search;
    Rows* _rows;
    QLabel* _empty;
    QTimer* _tick;
};

class QuickCopy : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<const Clock> clock;
        CodeCopier* copier = nullptr;
        Gate* gate = nullptr;
        QWidget* overlayHost = nullptr;
        // Brings the main window forward.
        std::function<void()> showWindow;
        std::unique_ptr<GlobalShortcut> shortcut; // may be null: no global shortcut at all
    };
    // The shortcut when the setting has never been changed.
    static QKeySequence defaultShortcut();
    // The vault's setting: absent means the default; "" means none.
    static QKeySequence storedShortcut(const Vault& vault);

    explicit QuickCopy(Services services, QObject* parent = nullptr);
    ~QuickCopy() override;

    // What the shortcut does: the box, after the lock's question when locked; the main window when no
    // accounts are open.
    void trigger();
    QuickCopyBox* box() const { return _box; }
    QKeySequence shortcut() const { return _keys; }
    // One sentence for the settings row: what the shortcut does now, or why it doesn't.
    QString statusText() const;
    // Why `keys` can't be a shortcut that works from other programs.
    static QString unusableKeysText(const QKeySequence& keys);
    // Stores the choice in the vault's settings, saves, and takes the new shortcut.
    QCoro::Task<> setShortcut(QKeySequence keys);

Q_SIGNALS:
    void shortcutChanged();

private:
    friend class QuickCopyTestPeer;
    QCoro::Task<> _trigger();
    void _follow(); // the open vault's setting
    void _grab(const QKeySequence& keys);

    Services _s;
    QuickCopyBox* _box = nullptr; // made on first use
    const Vault* _followed = nullptr;
    QKeySequence _keys;
    bool _triggering = false;
};

} // namespace zendari
