#pragma once
// The first and only root screen: opens the vault and shows the loading, error, locked or home state;
// offers recovery when opening fails; runs the app lock; starts the browser bridge; is the bridge's way into
// the user interface; and takes setup links from outside the program to the add screen's confirmation.

#include "bridge/host.h"
#include "bridge/server.h"
#include "core/account.h"
#include "core/clock.h"
#include "core/secure_storage.h"
#include "core/user_verifier.h"
#include "zendari/engine.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;
namespace zengine {
class Platform;
}

namespace zendari {

class AutoBackup;
class HomeView;
class Navigator;
class OverlayDialog;
class ThemeChoice;
class Vault;

class Gate : public QWidget, public BridgeHost {
    Q_OBJECT

public:
    enum class State { loading, error, locked, home };

    struct Services {
        std::shared_ptr<SecureStorage> storage;
        QString vaultDirectory;
        std::shared_ptr<UserVerifier> verifier;
        std::shared_ptr<const Clock> clock;
        BridgeSlot* bridge = nullptr;
        BridgeOptions bridgeOptions;
        ThemeChoice* theme = nullptr;
        // Asks the host to bring the window to the front; may be empty.
        std::function<QCoro::Task<>()> bringToFront;
        // Lets the user pick a backup and unlock it: its accounts, or none when cancelled or failed.
        std::function<QCoro::Task<std::optional<QList<AccountPtr>>>(QWidget* host)> pickAndOpenBackup;
        // The encrypted-backup export of the vault's accounts as they are in memory, for changes that
        // couldn't be saved; may be empty.
        std::function<QCoro::Task<>(QWidget* host, Vault& vault)> exportBackup;
        // The home screen for an open vault; dialogs go on `overlayHost`; `open` opens the screen of that
        // name over it, as openScreen does ("add", or "settings"). The Gate redraws it through `refresh`.
        std::function<HomeView*(Vault& vault, QWidget* parent, QWidget* overlayHost,
                                std::function<void(const QString& screen)> open)>
            makeHome;
        // The screens the Gate pushes over the home screen, for openScreen and the home screen's buttons: the
        // add screen, and the settings screen (any name but "add"). `close` takes the screen off again. When
        // one is not set, opening it only closes what is above the home screen.
        using ScreenFactory =
            std::function<QWidget*(Vault& vault, QWidget* overlayHost, std::function<void()> close)>;
        ScreenFactory makeAdd;
        ScreenFactory makeSettings;
        // How long the accounts stay unchanged before an automatic backup is written.
        std::chrono::milliseconds autoBackupDelay{std::chrono::seconds(10)};
    };

    // `navigator` holds the Gate as its first screen; `overlayHost` is where dialogs are drawn.
    Gate(Services services, Navigator* navigator, QWidget* overlayHost);
    ~Gate() override;

    State state() const { return _state; }
    QString errorText() const { return _failureText; }

    // BridgeHost
    Vault* vault() const override { return _vault.get(); }
    // The automatic backups of the open vault; none while no vault is open.
    AutoBackup* autoBackup() const { return _backups.get(); }
    bool locked() const override { return _locked; }
    void openScreen(const QString& screen) override;
    QCoro::Task<bool> confirmAdd(std::shared_ptr<Account> account) override;
    void showPairingCode(const QString& code) override;
    void hidePairingCode() override;
    void vaultChanged() override;
    // Closes every screen and dialog above the home screen and opens "add" or, for any other name, the
    // settings screen. Only while the home screen shows.
    void showScreen(const QString& screen);
    // Whether the accounts may be shown now, outside the window (the quick-copy box): with the lock on, after
    // the question "Unlock" asks, and, with the window hidden for more than 30 seconds, the lock engages
    // first as it would on return. False when no vault is open.
    QCoro::Task<bool> readyForQuickCopy();
    // Locks at once, when the lock is on and the accounts show (the notification area's "Lock").
    void lock();
    // Follows the platform's lifecycle: back after more than 30 seconds away, the app lock locks again.
    void followLifecycle(zengine::Platform* platform);
    // Setup links from outside the program (its command line, a later start, a link clicked elsewhere),
    // each taken in turn through the add screen's confirmation, as a pasted link is: never saved without
    // it, and a malformed one answered with the add screen's message. Held while the accounts are not
    // open (loading, an error, the lock) and opened once they are.
    void openLinks(const QStringList& links);

    // The pairing-code dialog's "123 456".
    static QString groupedPairingCode(const QString& code);
    // Told when "Unlock" finds no way on this computer to verify the user.
    static QString cantVerifyMessage();

Q_SIGNALS:
    void stateChanged(Gate::State state);
    // The open vault's hasUnsavedChanges() or saveError() changed, or another vault was opened.
    void saveStateChanged();

private:
    friend class GateTestPeer;

    void _onLifecycle(zengine::Lifecycle state);
    QCoro::Task<> _load();
    QCoro::Task<> _restore();
    QCoro::Task<> _startOver();
    QCoro::Task<> _unlock();
    bool _lockOn() const;
    // Locks now: every screen above the first closes and the home screen goes.
    void _lockNow();
    QCoro::Task<> _askAboutLockOnFirstRun();
    // What a restore keeps of the vault it replaces, and under which dated names.
    struct KeptVault {
        QString file; // the vault file now
        bool fileThere = false;
        std::optional<QString> key; // the key text now, when there is one and it could be read
        bool keyUnreadable = false;
        QString fileName; // "vault replaced 2025-03-14 091500.json", beside the vault file
        QString keyName;  // "vault_key_v1 replaced 2025-03-14 091500", in secure storage
    };
    QCoro::Task<KeptVault> _planKeeping();
    QCoro::Task<bool> _confirmRestore(KeptVault kept);
    // Copies the file and stores the key under their new names; throws, having replaced nothing, when
    // either can't be kept.
    QCoro::Task<> _keep(KeptVault kept);
    // A new, empty vault under a new key, holding `accounts`, then a fresh load.
    QCoro::Task<> _replaceVault(QList<AccountPtr> accounts);
    QCoro::Task<> _openScreen(QString screen);
    QCoro::Task<> _runPairingDialog(OverlayDialog* dialog);
    void _openHeldLink();
    QCoro::Task<> _openLink(QString link);
    void _redraw();
    void _showFailure(const QString& text, bool vaultFailure);

    Services _s;
    Navigator* _navigator;
    QWidget* _overlayHost;
    std::unique_ptr<Vault> _vault;
    std::unique_ptr<AutoBackup> _backups; // follows `_vault`, and goes before it
    bool _locked = true;
    QString _failureText; // set while the error state shows
    std::optional<Timestamp> _hiddenAt;
    State _state = State::loading;
    int _loadsRunning = 0;   // "Try again" starts no second load while one is on its way
    int _loadGeneration = 0; // only the latest load decides what shows
    QStackedWidget* _pages;
    QLabel* _errorMessage;
    QWidget* _startOverButton;
    QWidget* _unlockButton;
    QWidget* _homeHolder;
    HomeView* _home = nullptr;
    const Vault* _homeVault = nullptr; // the vault `_home` was made for
    QPointer<OverlayDialog> _pairingDialog;
    QStringList _heldLinks;
    bool _linkOpen = false; // a link's add flow is under way; the next waits for it
};

} // namespace zendari
