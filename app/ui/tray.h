#pragma once
// The program's icon in the notification area, when the setting asks for it. Its menu opens the window or
// the quick-copy box, locks, and quits; while it shows, closing the window hides the window instead of
// ending the program, and the first time that happens a notification says where the program went.

#include <QObject>
#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace zendari {

class Gate;
class QuickCopy;
class Vault;

class TrayIcon : public QObject {
    Q_OBJECT

public:
    struct Services {
        Gate* gate = nullptr;
        QuickCopy* quickCopy = nullptr; // may be null: no "Quick copy" entry
        // The program's top-level window.
        std::function<QWidget*()> window;
        // Whether the desktop has a notification area now; the platform's answer when not given.
        std::function<bool()> available;
    };
    // The vault's setting "notificationArea": on only when exactly true.
    static bool settingOn(const Vault& vault);

    explicit TrayIcon(Services services, QObject* parent = nullptr);
    ~TrayIcon() override;

    // The icon is in the notification area.
    bool isShown() const;
    QMenu* menu() const { return _menu; }
    // For the window's close: hides the window and answers true while the icon shows; false lets the
    // close end the program as it always does.
    bool hideInsteadOfClose();
    // Stores the setting, saves the vault and shows or hides the icon.
    QCoro::Task<> setOn(bool on);
    void openWindow();
    void quit();
    // The click on the icon, as the desktop reports it.
    void activate();

Q_SIGNALS:
    void changed();
    // The first hiding's notification, as shown (title, text); for tests and the record.
    void noticeShown(const QString& title, const QString& text);

private:
    void _follow();
    void _apply();
    void _syncMenu();

    Services _s;
    QSystemTrayIcon* _icon = nullptr; // made when first shown
    QMenu* _menu;
    QAction* _open;
    QAction* _quick;
    QAction* _lock;
    QAction* _quit;
    const Vault* _followed = nullptr;
    bool _on = false;
    bool _quitting = false;
};

} // namespace zendari
