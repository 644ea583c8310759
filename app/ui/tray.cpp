/*
 * Keeps a notification-area icon in step with the vault's setting and lets it stand in for a
 * closed window. Gate state changes reach _follow(), which reads the setting of a vault it isn't
 * following yet and hands over to _apply(); setOn() writes the setting and ends in the same step.
 * The menu's entries are brought up to date as it opens. hideInsteadOfClose() answers the window's
 * close, and quit() sets the flag that makes it stand aside before closing the window.
 */
#include "ui/tray.h"

#include "core/vault.h"
#include "ui/flow.h"
#include "ui/gate.h"
#include "ui/icons.h"
#include "ui/quick_copy.h"
#include "ui/theme.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

// Only the pointer is held while the save runs, so the vault must outlive it.
QCoro::Task<> saveSettings(Vault* vault) {
    co_await vault->saveChange();
}

} // namespace

bool TrayIcon::settingOn(const Vault& vault) {
    const auto it = vault.settings.find("notificationArea");
    return it != vault.settings.end() && *it == true;
}

TrayIcon::TrayIcon(Services services, QObject* parent) : QObject(parent), _s(std::move(services)) {
    _menu = new QMenu;
    _menu->setObjectName(u"trayMenu"_s);
    _open = _menu->addAction(u"Open Zendari Auth"_s, this, &TrayIcon::openWindow);
    _open->setObjectName(u"trayOpen"_s);
    _quick = _menu->addAction(u"Quick copy"_s, this, [this] {
        if (_s.quickCopy)
            _s.quickCopy->trigger();
    });
    _quick->setObjectName(u"trayQuickCopy"_s);
    _lock = _menu->addAction(u"Lock"_s, this, [this] {
        if (_s.gate)
            _s.gate->lock();
    });
    _lock->setObjectName(u"trayLock"_s);
    _menu->addSeparator();
    _quit = _menu->addAction(u"Quit"_s, this, &TrayIcon::quit);
    _quit->setObjectName(u"trayQuit"_s);
    connect(_menu, &QMenu::aboutToShow, this, &TrayIcon::_syncMenu);
    if (_s.quickCopy)
        connect(_s.quickCopy, &QuickCopy::shortcutChanged, this, &TrayIcon::_syncMenu);
    if (_s.gate) {
        connect(_s.gate, &Gate::stateChanged, this, &TrayIcon::_follow);
        _follow();
    }
    _syncMenu();
}

// Neither object has a parent, and setContextMenu() doesn't take ownership of the menu, so both
// are deleted here, the icon first because it refers to the menu.
TrayIcon::~TrayIcon() {
    delete _icon;
    delete _menu;
}

bool TrayIcon::isShown() const {
    return _icon && _icon->isVisible();
}

void TrayIcon::_follow() {
    const Vault* vault = _s.gate ? _s.gate->vault() : nullptr;
    // Without a vault the icon stays as it was. A vault already followed isn't read again;
    // _followed is only compared, never dereferenced.
    if (!vault || vault == _followed)
        return;
    _followed = vault;
    _on = settingOn(*vault);
    _apply();
}

void TrayIcon::_apply() {
    const bool available = _s.available ? _s.available() : QSystemTrayIcon::isSystemTrayAvailable();
    if (_on && available && !_icon) {
        _icon = new QSystemTrayIcon(themedIcon(u"shield"_s, &Palette::accent));
        _icon->setObjectName(u"trayIcon"_s);
        _icon->setToolTip(u"Zendari Auth"_s);
        _icon->setContextMenu(_menu);
        connect(_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
            // Other reasons, such as Context for the menu, are left alone. If a double click also
            // reports a Trigger, the second activate() does nothing once the window is active.
            if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick)
                activate();
        });
    }
    if (_icon)
        _icon->setVisible(_on && available);
    Q_EMIT changed();
}

void TrayIcon::_syncMenu() {
    // Text after the tab is shown in the menu's shortcut column; it binds no key.
    if (_s.quickCopy && !_s.quickCopy->shortcut().isEmpty())
        _quick->setText(u"Quick copy\t"_s + _s.quickCopy->shortcut().toString(QKeySequence::NativeText));
    else
        _quick->setText(u"Quick copy"_s);
    _quick->setVisible(_s.quickCopy != nullptr);
    const Vault* vault = _s.gate ? _s.gate->vault() : nullptr;
    const auto lock = vault ? vault->settings.find("lock") : Json::const_iterator();
    // Without a vault `lock` is an empty iterator, so the vault test must come first to keep it
    // from being compared or read.
    _lock->setVisible(vault && lock != vault->settings.end() && *lock == true);
}

QCoro::Task<> TrayIcon::setOn(bool on) {
    Vault* vault = _s.gate ? _s.gate->vault() : nullptr;
    if (!vault)
        co_return;
    vault->settings["notificationArea"] = on;
    // _followed is set too, so that the gate's next state change with this vault doesn't take it
    // for a new one. The icon changes before the save is awaited.
    _on = on;
    _followed = vault;
    _apply();
    co_await vault->saveChange();
}

bool TrayIcon::hideInsteadOfClose() {
    if (_quitting || !isShown())
        return false;
    QWidget* window = _s.window ? _s.window() : nullptr;
    if (!window)
        return false;
    window->hide();
    Vault* vault = _s.gate ? _s.gate->vault() : nullptr;
    // The key's presence, whatever its value, marks the notice as given. isShown() above has
    // ensured that _icon exists.
    if (vault && vault->settings.find("notificationAreaNoticeShown") == vault->settings.end()) {
        const QString title = u"Zendari Auth is still running"_s;
        const QString text = u"It's here in the notification area. To end it, choose Quit from its menu."_s;
        _icon->showMessage(title, text, QSystemTrayIcon::Information, 8000);
        Q_EMIT noticeShown(title, text);
        vault->settings["notificationAreaNoticeShown"] = true;
        runFlow(nullptr, saveSettings(vault));
    }
    return true;
}

void TrayIcon::openWindow() {
    QWidget* window = _s.window ? _s.window() : nullptr;
    if (!window)
        return;
    window->showNormal();
    window->raise();
    window->activateWindow();
}

void TrayIcon::activate() {
    QWidget* window = _s.window ? _s.window() : nullptr;
    if (window && window->isVisible() && window->isActiveWindow())
        return;
    openWindow();
}

void TrayIcon::quit() {
    QWidget* window = _s.window ? _s.window() : nullptr;
    if (!window)
        return;
    _quitting = true; // from here a close ends the program, after the question about unsaved changes
    if (!window->isVisible())
        openWindow(); // that question must be seen
    window->close();
}

} // namespace zendari
