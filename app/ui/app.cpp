#include "ui/app.h"

#include "bridge/server.h"
#include "core/vault.h"
#include "ui/flow.h"
#include "ui/gate.h"
#include "ui/navigator.h"
#include "ui/notice_banner.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "zendari/app_api.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace zendari {

using namespace Qt::StringLiterals;

ZendariAuthApp::ZendariAuthApp(Gate::Services services, zengine::Platform* platform, QWidget* parent)
    : QWidget(parent), _theme(std::make_unique<ThemeChoice>()), _bridge(std::make_unique<BridgeSlot>()),
      _platform(platform) {
    setObjectName(QStringLiteral("app"));
    _repaintAll();
    _navigator = new Navigator(this);
    // Above every screen, so it stays in sight whichever one is open.
    _unsaved = new NoticeBanner(u"error"_s, &Palette::red, this);
    _unsaved->setObjectName(u"unsavedBanner"_s);
    _unsaved->hide();
    connect(_unsaved->addButton(u"Export a backup"_s, "text", u"exportUnsavedButton"_s),
            &QPushButton::clicked, this, [this] { runFlow(this, _exportBackup()); });
    connect(_unsaved->addButton(u"Try again"_s, "outlined", u"retrySaveButton"_s), &QPushButton::clicked,
            this, [this] { runFlow(this, _retrySave()); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_unsaved);
    layout->addWidget(_navigator, 1);
    services.theme = _theme.get();
    services.bridge = _bridge.get();
    _exportBackupFlow = services.exportBackup;
    // The Gate starts loading as it is made, and a load that needs no wait (the keyring and the worker
    // answering at once) ends before its constructor returns: its stored theme must find the repaint
    // connected, and its save state is read once the Gate is there.
    connect(_theme.get(), &ThemeChoice::changed, this, &ZendariAuthApp::_repaintAll);
    _gate = new Gate(std::move(services), _navigator, this);
    connect(_gate, &Gate::saveStateChanged, this, &ZendariAuthApp::_showSaveState);
    connect(_gate, &Gate::stateChanged, this, &ZendariAuthApp::_showSaveState);
    _showSaveState();
    _navigator->push(_gate);
    new FocusRing(this);
    new EnterPressesButtons(this);
    if (platform) {
        connect(platform, &zengine::Platform::brightnessChanged, this, &ZendariAuthApp::_repaintAll);
        _gate->followLifecycle(platform);
    }
}

ZendariAuthApp::~ZendariAuthApp() {
    if (_watchedWindow)
        _watchedWindow->removeEventFilter(this);
    // The screens go first: the Gate stops the bridge in the slot on its way out.
    delete _navigator;
    _gate = nullptr;
}

void ZendariAuthApp::_repaintAll() {
    // The old picture fades out over the new one for 200 ms.
    if (_themed && isVisible()) {
        auto* fade = new QLabel(this);
        fade->setPixmap(grab());
        fade->setGeometry(rect());
        auto* effect = new QGraphicsOpacityEffect(fade);
        fade->setGraphicsEffect(effect);
        fade->show();
        fade->raise();
        auto* animation = new QPropertyAnimation(effect, "opacity", fade);
        animation->setDuration(200);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        connect(animation, &QPropertyAnimation::finished, fade, &QObject::deleteLater);
        animation->start();
    }
    applyTheme(resolveTheme(_theme->value(), _platform && _platform->isDark()));
    // Custom-painted parts read Palette::current() directly: make every one of them paint again.
    for (QWidget* w : findChildren<QWidget*>())
        w->update();
    _themed = true;
}

void ZendariAuthApp::_showSaveState() {
    const Vault* vault = _gate->vault();
    // Not while locked: its "Export a backup" would hand the accounts to whoever is at the computer.
    if (vault && vault->hasUnsavedChanges() && !_gate->locked()) {
        _unsaved->setText(unsavedChangesMessage(vault->saveError()));
        _unsaved->show();
    } else {
        _unsaved->hide();
    }
}

QCoro::Task<> ZendariAuthApp::_retrySave() {
    const QPointer<ZendariAuthApp> self(this);
    Vault* vault = _gate ? _gate->vault() : nullptr; // the Gate keeps it for the life of the window
    if (!vault)
        co_return;
    // Success takes the notice away; a failure leaves it up with the reason of this attempt.
    const bool saved = co_await vault->saveChange();
    if (self && !saved)
        showSnack(this, u"Your changes still couldn't be saved."_s);
}

QCoro::Task<> ZendariAuthApp::_exportBackup() {
    Vault* vault = _gate ? _gate->vault() : nullptr;
    if (vault && _exportBackupFlow)
        co_await _exportBackupFlow(this, *vault);
}

void ZendariAuthApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_watchedWindow != window()) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
}

bool ZendariAuthApp::eventFilter(QObject* watched, QEvent* event) {
    // With the icon in the notification area, closing only hides the window.
    if (event->type() == QEvent::Close && watched == _watchedWindow && _closeHandler && _closeHandler()) {
        event->ignore();
        return true;
    }
    // Nothing is saved on the way out: changes that couldn't be saved are gone once the window closes, so
    // the user is asked first.
    if (event->type() == QEvent::Close && watched == _watchedWindow && !_closeConfirmed && _gate) {
        const Vault* vault = _gate->vault();
        if (vault && vault->hasUnsavedChanges()) {
            event->ignore();
            if (!_askingToClose)
                runFlow(this, _confirmClose());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> ZendariAuthApp::_confirmClose() {
    const QPointer<ZendariAuthApp> self(this);
    _askingToClose = true;
    const bool close = co_await confirmDestructive(
        this, u"unsavedCloseDialog"_s, u"Close without saving?"_s,
        u"Your latest changes aren't saved, and they're lost when Zendari Auth closes. To keep them, choose "
        u"Cancel, then Try again or Export a backup."_s,
        u"Close without saving"_s, u"closeAnywayButton"_s);
    if (!self)
        co_return;
    _askingToClose = false;
    if (!close || !_watchedWindow)
        co_return;
    _closeConfirmed = true;
    _watchedWindow->close();
}

} // namespace zendari
