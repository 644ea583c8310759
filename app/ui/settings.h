#pragma once
// The one screen for preferences and upkeep: the theme, the app lock, the browser bridge and its paired
// browsers, the backup tasks, the device clock and the about information. Redrawn once a second.

#include "core/clock.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QKeySequenceEdit;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace zendari {

class AutoBackup;
class BridgeSlot;
class FileDialogs;
class QuickCopy;
class TrayIcon;
class ThemeChoice;
class UserVerifier;
class Vault;
class LockSwitch;
class SettingsRow;
class SwatchTile;

class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<const Clock> clock;
        std::shared_ptr<UserVerifier> verifier;
        BridgeSlot* bridge = nullptr; // the running server, when there is one
        ThemeChoice* theme = nullptr;
        QuickCopy* quickCopy = nullptr; // the global shortcut's row shows only with it
        TrayIcon* tray = nullptr;       // the notification area's row shows only with it
        std::shared_ptr<FileDialogs> files;
        QWidget* overlayHost = nullptr; // where dialogs and snack messages are drawn
        std::function<void()> close;
        // Opens a web address in the default browser (the about page's support button).
        std::function<void(const QString& url)> openUrl;
        // The open vault's automatic backups; none hides their rows.
        QPointer<AutoBackup> autoBackup;
        std::chrono::milliseconds tick{1000};
    };

    SettingsScreen(Vault& vault, Services services, QWidget* parent = nullptr);

    // "Device time 09:05:07" for the clock's now, in local time.
    QString deviceTimeTitle() const;
    // The about box: name, version, the promise, "View licenses" and "Close".
    QCoro::Task<> showAbout();

public Q_SLOTS:
    // Everything shown, recomputed from the vault, the theme choice and the bridge.
    void refresh();

private:
    // The screen's sections, built once: a titled card each, whose rows go into the layout returned.
    QVBoxLayout* _section(QVBoxLayout* column, const QString& label);
    void _buildAppearance(QVBoxLayout* inner);
    void _buildSecurity(QVBoxLayout* inner);
    void _buildQuickCopy(QVBoxLayout* inner);
    void _showShortcut();
    void _buildBackup(QVBoxLayout* inner);
    void _buildAbout(QVBoxLayout* inner);

    QCoro::Task<> _setLock(bool on);
    QCoro::Task<> _pickTheme(QString key);
    // The status row and one row per paired browser, from the bridge server as it is now.
    void _browserSection();
    void _openAboutNimsey();
    bool _lockOn() const;
    // "Off", or the folder and the time of the newest automatic backup.
    QString _autoBackupSubtitle() const;
    void _runBackupFlow(QCoro::Task<> flow);

    Vault& _vault;
    Services _s;
    QTimer* _tick;
    QList<SwatchTile*> _swatches;
    LockSwitch* _lock;
    bool _lockBusy = false;
    QVBoxLayout* _browserRows;
    QStringList _shownOrigins;
    std::optional<quint16> _shownPort;
    bool _browserBuilt = false;
    SettingsRow* _deviceTime;
    SettingsRow* _autoRow = nullptr;
    LockSwitch* _autoSwitch = nullptr;
    SettingsRow* _autoChange = nullptr;
    QWidget* _autoChangeLine = nullptr;
    SettingsRow* _shortcutRow = nullptr;
    SettingsRow* _trayRow = nullptr;
    LockSwitch* _traySwitch = nullptr;
    QKeySequenceEdit* _shortcutEdit = nullptr;
};

// The licences of what ships inside the program, for the about box.
QString componentLicences();

} // namespace zendari
