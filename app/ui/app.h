#pragma once
// The root of the application: the theme, the navigator with the Gate as its first screen, and the
// repaint of everything when the theme choice or the platform's brightness changes.

#include "ui/gate.h"

#include <QWidget>
#include <memory>

namespace zengine {
class Platform;
}

namespace zendari {

class Navigator;
class ThemeChoice;

class BridgeSlot;

class ZendariAuthApp : public QWidget {
    Q_OBJECT

public:
    // Owns the application-wide theme choice and bridge slot, and fills them into the services.
    ZendariAuthApp(Gate::Services services, zengine::Platform* platform, QWidget* parent);
    ~ZendariAuthApp() override;

    Gate* gate() const { return _gate; }
    ThemeChoice* theme() const { return _theme.get(); }
    BridgeSlot* bridge() const { return _bridge.get(); }

private:
    void _repaintAll();

    std::unique_ptr<ThemeChoice> _theme;
    std::unique_ptr<BridgeSlot> _bridge;
    zengine::Platform* _platform;
    Navigator* _navigator;
    Gate* _gate;
    bool _themed = false;
};

} // namespace zendari
