#include "ui/gate.h"

#include "core/auto_backup.h"
#include "core/file_io.h"
#include "core/vault.h"
#include "ui/account_dialog.h"
#include "ui/add.h"
#include "ui/flow.h"
#include "ui/format.h"
#include "ui/home_view.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/overlay.h"
#include "ui/platform_words.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "zendari/app_api.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zendari {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

IconView* icon(const QString& file, ColourSource colour, const QString& name, QWidget* parent) {
    auto* v = new IconView(file, 56, colour, parent);
    v->setObjectName(file + u"Icon"_s);
    v->setAccessibleName(name);
    return v;
}

QWidget* centred(QWidget* page, std::initializer_list<QWidget*> items) {
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    for (QWidget* w : items) {
        // A wrapping label takes the full width, or its height is worked out for too narrow a column.
        auto* label = qobject_cast<QLabel*>(w);
        if (label && label->wordWrap())
            layout->addWidget(w);
        else
            layout->addWidget(w, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
    layout->setSpacing(14);
    layout->setContentsMargins(32, 32, 32, 32);
    return page;
}

// Words for errors that are not one of the vault's four failures: the Gate must not spin for ever.
QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SecureStorageError&) {
        return u"Zendari Auth couldn't reach this device's secure storage, where the key to your accounts is "
               u"kept. "_s +
               secureStorageAdvice();
    } catch (const FileError&) {
        return u"Zendari Auth couldn't read or write the folder that holds your accounts. Make sure the disk "
               u"isn't full or read-only, then try again."_s;
    } catch (...) {
        return u"Something went wrong while opening your accounts. Try again."_s;
    }
}

} // namespace

Gate::Gate(Services services, Navigator* navigator, QWidget* overlayHost)
    : QWidget(navigator), _s(std::move(services)), _navigator(navigator), _overlayHost(overlayHost) {
    setObjectName(u"gate"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    layout->addWidget(_pages);

    auto* loading = new QWidget(_pages);
    loading->setObjectName(u"loadingState"_s);
    auto* spinner = new Spinner(44, loading);
    spinner->setAccessibleName(u"Loading"_s);
    centred(loading, {spinner});

    auto* error = new QWidget(_pages);
    error->setObjectName(u"errorState"_s);
    _errorMessage = new QLabel(error);
    _errorMessage->setObjectName(u"errorMessage"_s);
    _errorMessage->setWordWrap(true);
    _errorMessage->setAlignment(Qt::AlignCenter);
    _errorMessage->setMaximumWidth(420);
    QFont titleFont = _errorMessage->font(); // the medium title style: 16 px, medium weight
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::Medium);
    _errorMessage->setFont(titleFont);
    auto* restore = makeButton(u"Restore from backup"_s, "filled", u"restoreButton"_s, error);
    auto* retry = makeButton(u"Try again"_s, "outlined", u"retryButton"_s, error);
    auto* startOver = makeButton(u"Start a new, empty vault"_s, "text", u"startOverButton"_s, error);
    centred(error,
            {icon(u"error"_s, &Palette::red, u"Error"_s, error), _errorMessage, restore, retry, startOver});
    _startOverButton = startOver;
    connect(restore, &QPushButton::clicked, this, [this] { runFlow(_overlayHost, _restore()); });
    // The button stays enabled, but a press while a load is under way (a slow keyring, say) waits for that
    // load's answer instead of starting another.
    connect(retry, &QPushButton::clicked, this, [this] {
        if (_loadsRunning == 0)
            runFlow(_overlayHost, _load());
    });
    connect(startOver, &QPushButton::clicked, this, [this] { runFlow(_overlayHost, _startOver()); });

    auto* locked = new QWidget(_pages);
    locked->setObjectName(u"lockedState"_s);
    auto* lockedText = new QLabel(u"Zendari Auth is locked"_s, locked);
    lockedText->setObjectName(u"lockedText"_s);
    auto* unlock = makeButton(u"Unlock"_s, "filled", u"unlockButton"_s, locked);
    centred(locked, {icon(u"lock"_s, &Palette::muted, u"Locked"_s, locked), lockedText, unlock});
    connect(unlock, &QPushButton::clicked, this, [this] { runFlow(_overlayHost, _unlock()); });
    _unlockButton = unlock;

    _homeHolder = new QWidget(_pages);
    _homeHolder->setObjectName(u"homeState"_s);
    new QVBoxLayout(_homeHolder);
    _homeHolder->layout()->setContentsMargins(0, 0, 0, 0);

    for (QWidget* page : {loading, error, locked, _homeHolder})
        _pages->addWidget(page);

    // A screen over the home screen closed: the home screen shows what it changed.
    connect(_navigator, &Navigator::screenClosed, this, [this] {
        if (_state == State::home)
            _redraw();
    });

    runFlow(_overlayHost, _load());
}

Gate::~Gate() {
    // The window is closing: the bridge stops without waiting.
    if (_s.bridge)
        _s.bridge->empty();
}

void Gate::_redraw() {
    State next;
    if (!_failureText.isEmpty())
        next = State::error;
    else if (!_vault)
        next = State::loading;
    else if (_locked)
        next = State::locked;
    else
        next = State::home;

    if (next == State::error)
        _errorMessage->setText(_failureText);
    if (next == State::home) {
        // The home screen is redrawn from the vault, so it shows what the bridge or a dialog changed; it is
        // made anew only for another vault, so its search and selection survive a redraw.
        if (_home && _homeVault == _vault.get()) {
            _home->refresh();
        } else {
            delete _home;
            auto open = [self = QPointer<Gate>(this)](const QString& screen) {
                if (self)
                    self->showScreen(screen);
            };
            _home = _s.makeHome ? _s.makeHome(*_vault, _homeHolder, _overlayHost, open) : nullptr;
            _homeVault = _vault.get();
            if (_home)
                _homeHolder->layout()->addWidget(_home);
        }
    }
    _pages->setCurrentIndex(int(next));
    if (next != _state) {
        // Locked, the keyboard goes to "Unlock", so Enter unlocks without a Tab first.
        if (next == State::locked)
            _unlockButton->setFocus(Qt::OtherFocusReason);
        _state = next;
        Q_EMIT stateChanged(next);
    }
    // The accounts are open: links held meanwhile go on, once whatever redrew the Gate is done.
    if (next == State::home && !_heldLinks.isEmpty())
        QTimer::singleShot(0, this, &Gate::_openHeldLink);
}

void Gate::_showFailure(const QString& text, bool vaultFailure) {
    _failureText = text;
    // Erasing is the answer to a damaged or keyless vault, never to accounts that are only out of reach.
    _startOverButton->setVisible(vaultFailure);
    _redraw();
}

QCoro::Task<> Gate::_load() {
    const QPointer<Gate> self(this);
    // Counts this load as running until it ends, however it ends.
    struct Running {
        QPointer<Gate> gate;
        explicit Running(Gate* g) : gate(g) { ++gate->_loadsRunning; }
        ~Running() {
            if (gate)
                --gate->_loadsRunning;
        }
    };
    const Running running(this);
    // A restore or a start-over can begin a load while an older one still waits; the older one opened the
    // vault before it was replaced, so its answer, success or failure, is stale.
    const int generation = ++_loadGeneration;
    const auto current = [&] { return self && generation == _loadGeneration; };
    // The spinner shows only until the first answer: "Try again" keeps the error on screen until a load
    // succeeds.
    if (!_vault && _failureText.isEmpty())
        _redraw();
    auto v = openVault(_s.storage, _s.vaultDirectory);
    try {
        co_await v->load();
    } catch (const VaultException& e) {
        if (current())
            _showFailure(e.message(), true);
        co_return;
    } catch (...) {
        if (current())
            _showFailure(describe(std::current_exception()), false);
        co_return;
    }
    if (!current())
        co_return;
    if (_s.theme)
        applyStoredTheme(v->settings, *_s.theme);
    _backups.reset(); // it follows the vault being replaced
    _vault = std::move(v);
    if (_s.storage && _s.clock) {
        _backups = std::make_unique<AutoBackup>(*_vault, AutoBackup::Options{_s.storage, _s.clock,
                                                                             _s.autoBackupDelay});
        connect(_backups.get(), &AutoBackup::failed, this,
                [this](const QString& message) { showSnack(_overlayHost, message); });
        _backups->start();
    }
    _vault->setSaveStateListener([self] {
        if (self)
            Q_EMIT self->saveStateChanged();
    });
    _failureText.clear();
    _redraw();
    Q_EMIT saveStateChanged(); // a new vault: nothing unsaved
    // Neither failing keeps the accounts from opening; the lock decides what shows. A failed first save is
    // flagged as every failed save is (the setting is in memory and goes out with the next save); the
    // bridge still starts.
    co_await _askAboutLockOnFirstRun();
    if (!self)
        co_return;
    try {
        if (_s.bridge)
            co_await _s.bridge->startOnce(*this, _s.clock, _s.bridgeOptions);
    } catch (...) {
        // No port for the browser: the program works without it.
    }
    if (!self)
        co_return;
#ifdef __GLIBC__
    // Reading a large vault leaves the parser's freed memory in the heap; give it back once the
    // accounts are in place, since the program then sits idle for hours.
    malloc_trim(0);
#endif
    if (_lockOn()) {
        co_await _unlock();
    } else {
        _locked = false;
        _redraw();
    }
}

QCoro::Task<> Gate::_askAboutLockOnFirstRun() {
    if (_vault && !_vault->settings.contains("lock")) {
        _vault->settings["lock"] = false;
        co_await _vault->saveChange();
    }
}

bool Gate::_lockOn() const {
    if (!_vault)
        return false;
    const auto it = _vault->settings.find("lock");
    return it != _vault->settings.end() && *it == true;
}

QCoro::Task<> Gate::_unlock() {
    const QPointer<Gate> self(this);
    bool verified = false;
    try {
        if (_s.verifier)
            verified = co_await _s.verifier->verify(u"Unlock Zendari Auth"_s);
    } catch (...) {
        verified = false; // any error counts as a refusal
    }
    if (!self)
        co_return;
    _locked = !verified;
    _redraw();
    if (verified || !_s.verifier)
        co_return;
    // A refusal or a cancelled prompt stays silent; a computer that can't ask at all is worth a word, or
    // the user is left in front of a button that does nothing.
    bool available = false;
    try {
        available = co_await _s.verifier->isAvailable();
    } catch (...) {
    }
    if (self && !available && _locked)
        showSnack(_overlayHost, cantVerifyMessage());
}

QString Gate::cantVerifyMessage() {
    return u"This computer can't confirm it's you right now: %1. Zendari Auth stays locked until it can."_s
        .arg(noVerificationReason());
}

void Gate::_lockNow() {
    _navigator->popToFirst();
    _locked = true;
    // The home screen goes away with the lock: its search and selection start afresh.
    delete std::exchange(_home, nullptr);
    _homeVault = nullptr;
    _redraw();
}

void Gate::lock() {
    if (_lockOn() && !_locked && _state == State::home)
        _lockNow();
}

QCoro::Task<bool> Gate::readyForQuickCopy() {
    const QPointer<Gate> self(this);
    if (!_vault || (_state != State::home && _state != State::locked))
        co_return false;
    // Hidden (in the notification area, say) for longer than the lock allows: it engages as on return.
    if (_lockOn() && !_locked && _hiddenAt && _s.clock->now() - *_hiddenAt > 30s)
        _lockNow();
    if (!_locked)
        co_return true;
    co_await _unlock();
    if (!self)
        co_return false;
    // Verified while the window stays hidden: the time away starts again from here.
    if (!_locked && _hiddenAt)
        _hiddenAt = _s.clock->now();
    co_return !_locked;
}

void Gate::followLifecycle(zengine::Platform* platform) {
    connect(platform, &zengine::Platform::lifecycleChanged, this, &Gate::_onLifecycle);
}

void Gate::_onLifecycle(zengine::Lifecycle state) {
    const Timestamp now = _s.clock->now();
    switch (state) {
    case zengine::Lifecycle::hidden:
        if (!_hiddenAt)
            _hiddenAt = now; // the start of the absence
        break;
    case zengine::Lifecycle::resumed: {
        const std::optional<Timestamp> since = std::exchange(_hiddenAt, std::nullopt);
        if (_lockOn() && !_locked && since && now - *since > 30s) {
            _lockNow();
            runFlow(_overlayHost, _unlock());
        }
        break;
    }
    case zengine::Lifecycle::inactive:
        break; // only a loss of focus
    }
}

QCoro::Task<> Gate::_restore() {
    const QPointer<Gate> self(this);
    if (!_s.pickAndOpenBackup)
        co_return;
    const std::optional<QList<AccountPtr>> accounts = co_await _s.pickAndOpenBackup(_overlayHost);
    if (!self || !accounts)
        co_return;
    // The vault that failed to open may only have been out of reach (a locked keyring, a folder it
    // couldn't read), and it may hold accounts added since the backup: its file and its key are kept under
    // dated names before anything is replaced, and never deleted.
    const KeptVault kept = co_await _planKeeping();
    if (!self)
        co_return;
    const bool confirmed = co_await _confirmRestore(kept);
    if (!self || !confirmed)
        co_return;
    co_await _keep(kept); // a failure stops here, before anything is replaced
    if (self)
        co_await _replaceVault(*accounts);
}

QCoro::Task<Gate::KeptVault> Gate::_planKeeping() {
    const QPointer<Gate> self(this);
    KeptVault kept;
    const auto current = openVault(_s.storage, _s.vaultDirectory);
    kept.file = current->file();
    kept.fileThere = QFileInfo::exists(kept.file);
    try {
        kept.key = co_await current->keyStore().read();
    } catch (...) {
        kept.keyUnreadable = true; // it may be why the vault didn't open; the file is kept all the same
    }
    if (!self)
        co_return kept;
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          (_s.clock ? _s.clock->now() : nowUtc()).time_since_epoch())
                          .count();
    const QString stamp = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(u"yyyy-MM-dd HHmmss"_s);
    // Two restores within a second get a number rather than one replacing the other's copy.
    const QString folder = QFileInfo(kept.file).absolutePath();
    for (int n = 1;; ++n) {
        const QString suffix = n == 1 ? QString() : u" (%1)"_s.arg(n);
        kept.fileName = u"vault replaced %1%2.json"_s.arg(stamp, suffix);
        kept.keyName = current->keyStore().name() + u" replaced %1%2"_s.arg(stamp, suffix);
        if (QFileInfo::exists(folder + u'/' + kept.fileName))
            continue;
        std::optional<QString> taken;
        if (kept.key) {
            try {
                taken = co_await SecureKeyStore(_s.storage, kept.keyName).read();
            } catch (...) {
            }
            if (!self)
                co_return kept;
        }
        if (!taken)
            break;
    }
    co_return kept;
}

QCoro::Task<bool> Gate::_confirmRestore(KeptVault kept) {
    QStringList text{
        u"Zendari Auth will open the accounts from this backup. The theme, the app lock and paired "
        u"browsers start afresh."_s};
    const QString fileName = u"\"%1\""_s.arg(kept.fileName);
    const QString keyName = u"\"%1\""_s.arg(kept.keyName);
    if (kept.fileThere && kept.key)
        text << u"Your current accounts file and its key are kept, not deleted: the file as %1 in the folder "
                u"that holds your accounts, the key as %2 in this device's secure storage."_s.arg(fileName,
                                                                                                  keyName);
    else if (kept.fileThere)
        text << u"Your current accounts file is kept, not deleted, as %1 in the folder that holds your "
                u"accounts. %2"_s.arg(fileName, kept.keyUnreadable
                                                    ? u"Its key couldn't be read from this device's secure "
                                                      u"storage, so only the file can be kept."_s
                                                    : u"Its key isn't in this device's secure storage, so "
                                                      u"only the file can be kept."_s);
    else if (kept.key)
        text << u"Your current key is kept, not deleted, as %1 in this device's secure storage."_s.arg(
            keyName);
    auto* dialog = new OverlayDialog(_overlayHost, u"Restore this backup?"_s);
    dialog->setObjectName(u"restoreDialog"_s);
    dialog->addText(text.join(u"\n\n"_s), u"restoreText"_s)->setTextFormat(Qt::PlainText);
    dialog->addButton(u"Cancel"_s, OverlayDialog::ButtonKind::text, u"cancelButton"_s);
    dialog->addButton(u"Restore"_s, OverlayDialog::ButtonKind::filled, u"restoreConfirmButton"_s);
    const std::optional<int> answer = co_await dialog->exec();
    co_return answer == 1;
}

QCoro::Task<> Gate::_keep(KeptVault kept) {
    if (kept.fileThere) {
        const QString target = QFileInfo(kept.file).absolutePath() + u'/' + kept.fileName;
        // A copy, so that the vault file stays in place should the restore go no further; one that can't
        // be read (which may be why it didn't open) is moved aside instead.
        std::optional<QByteArray> bytes;
        try {
            bytes = readFileBounded(kept.file);
        } catch (const FileError&) {
        }
        if (bytes)
            replaceFileDurably(target, *bytes);
        else if (!QFile::rename(kept.file, target))
            throw FileError("the accounts file could not be set aside");
    }
    if (kept.key)
        co_await SecureKeyStore(_s.storage, kept.keyName).write(*kept.key);
}

QCoro::Task<> Gate::_replaceVault(QList<AccountPtr> accounts) {
    const QPointer<Gate> self(this);
    auto v = openVault(_s.storage, _s.vaultDirectory);
    try {
        co_await v->resetToEmpty(); // a new key: whatever the old file held can't be opened again
        if (!accounts.isEmpty()) {
            v->accounts.append(accounts);
            co_await v->save();
        }
    } catch (...) {
        if (self)
            _showFailure(describe(std::current_exception()), false);
        co_return;
    }
    if (self)
        co_await _load();
}

QCoro::Task<> Gate::_startOver() {
    const QPointer<Gate> self(this);
    const bool erase = co_await confirmDestructive(
        _overlayHost, u"startOverDialog"_s, u"Start a new, empty vault?"_s,
        u"This permanently replaces whatever is left of your old accounts. Only do this if you have no "
        u"backup to restore, or you have already turned off two-factor login on those sites."_s,
        u"Erase and start over"_s, u"eraseButton"_s);
    if (!self || !erase)
        co_return;
    co_await _replaceVault({});
}

void Gate::openScreen(const QString& screen) {
    runFlow(_overlayHost, _openScreen(screen));
}

QCoro::Task<> Gate::_openScreen(QString screen) {
    const QPointer<Gate> self(this);
    if (_s.bringToFront)
        co_await _s.bringToFront();
    // The Gate is hidden while another screen is on top of it, so "shown" is its own state, not visibility.
    if (!self || _state != State::home)
        co_return;
    showScreen(screen);
}

void Gate::showScreen(const QString& screen) {
    if (_state != State::home || !_vault)
        return;
    _navigator->popToFirst();
    const Services::ScreenFactory& make = screen == u"add" ? _s.makeAdd : _s.makeSettings;
    if (!make)
        return;
    auto opened = std::make_shared<QPointer<QWidget>>();
    auto close = [navigator = QPointer<Navigator>(_navigator), opened] {
        if (navigator && *opened && navigator->currentWidget() == *opened)
            navigator->pop();
    };
    QWidget* page = make(*_vault, _overlayHost, close);
    *opened = page;
    _navigator->push(page);
}

void Gate::openLinks(const QStringList& links) {
    _heldLinks.append(links);
    _openHeldLink();
}

void Gate::_openHeldLink() {
    if (_linkOpen || _heldLinks.isEmpty() || _state != State::home || !_vault)
        return;
    runFlow(_overlayHost, _openLink(_heldLinks.takeFirst()));
}

QCoro::Task<> Gate::_openLink(QString link) {
    const QPointer<Gate> self(this);
    _linkOpen = true;
    std::exception_ptr failure;
    try {
        // Over whatever was open, as a screen the browser asks for.
        showScreen(u"add"_s);
        if (auto* add = qobject_cast<AddScreen*>(_navigator->currentWidget()))
            co_await add->openLink(link);
    } catch (...) {
        failure = std::current_exception(); // a failed save: told by the flow runner, after the next starts
    }
    if (!self)
        co_return;
    _linkOpen = false;
    _openHeldLink();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> Gate::confirmAdd(std::shared_ptr<Account> account) {
    const QPointer<Gate> self(this);
    if (_s.bringToFront)
        co_await _s.bringToFront();
    // Hidden is not gone: the Gate hides while the add or settings screen is on top of it.
    if (!self)
        co_return false;
    const bool confirmed = co_await showAccountDialog(_overlayHost, std::move(account), u"Add"_s,
                                                      u"Add from your browser?"_s, _s.clock);
    co_return self&& confirmed;
}

QString Gate::groupedPairingCode(const QString& code) {
    return code.size() == 6 ? code.left(3) + u' ' + code.mid(3) : code;
}

void Gate::showPairingCode(const QString& code) {
    hidePairingCode();
    if (_s.bringToFront)
        runFlow(_overlayHost, _s.bringToFront()); // started, not waited for
    auto* dialog = new OverlayDialog(_overlayHost, u"Pair with your browser"_s, /*barrierDismissible=*/false);
    dialog->setObjectName(u"pairingDialog"_s);
    dialog->addText(u"Type this code into the Zendari Auth browser extension:"_s);
    QLabel* codeLabel = dialog->addText(groupedPairingCode(code), u"pairingCode"_s);
    QFont big = codeLabel->font();
    big.setPointSizeF(big.pointSizeF() * 2.2);
    big.setBold(true);
    codeLabel->setFont(big);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeLabel->setAccessibleName(spokenCode(code));
    QLabel* small =
        dialog->addText(u"Only do this if you just clicked \"Pair\" in the extension yourself."_s);
    QFont f = small->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    small->setFont(f);
    dialog->addButton(u"Cancel"_s, OverlayDialog::ButtonKind::text, u"cancelButton"_s);
    _pairingDialog = dialog;
    runFlow(_overlayHost, _runPairingDialog(dialog));
}

QCoro::Task<> Gate::_runPairingDialog(OverlayDialog* dialog) {
    const QPointer<Gate> self(this);
    const std::optional<int> answer = co_await dialog->exec();
    if (answer == 0 && self) {
        if (_s.bridge && _s.bridge->server())
            _s.bridge->server()->cancelPairing();
        hidePairingCode();
    }
}

void Gate::hidePairingCode() {
    if (OverlayDialog* d = std::exchange(_pairingDialog, nullptr))
        d->dismiss();
}

void Gate::vaultChanged() {
    if (isVisible() || _state == State::home)
        _redraw();
}

} // namespace zendari
