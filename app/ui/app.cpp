#include "ui/app.h"

#include "bridge/server.h"
#include "ui/gate.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "zendari/app_api.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace zendari {

ZendariAuthApp::ZendariAuthApp(Gate::Services services, zengine::Platform* platform, QWidget* parent)
    : QWidget(parent), _theme(std::make_unique<ThemeChoice>()), _bridge(std::make_unique<BridgeSlot>()),
      _platform(platform) {
    setObjectName(QStringLiteral("app"));
    _repaintAll();
    _navigator = new Navigator(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_navigator);
    services.theme = _theme.get();
    services.bridge = _bridge.get();
    _gate = new Gate(std::move(services), _navigator, this);
    _navigator->push(_gate);
    new FocusRing(this);
    new EnterPressesButtons(this);
    connect(_theme.get(), &ThemeChoice::changed, this, &ZendariAuthApp::_repaintAll);
    if (platform) {
        connect(platform, &zengine::Platform::brightnessChanged, this, &ZendariAuthApp::_repaintAll);
        _gate->followLifecycle(platform);
    }
}

ZendariAuthApp::~ZendariAuthApp() {
    // The screens go first: the Gate stops the bridge in the slot on its way out.
    delete _navigator;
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

} // namespace zendari
