#pragma once
// The root of the application: the theme, the navigator with the Gate as its first screen, and the
// repaint of everything when the theme choice or the platform's brightness changes.

#include <QWidget>

#include <memory>

class Gate;
class Navigator;
class ThemeChoice;
struct GateServices;
namespace zengine {
class Platform;
}

class ZendariAuthApp : public QWidget {
    Q_OBJECT

public:
    ZendariAuthApp(GateServices services, ThemeChoice* theme, zengine::Platform* platform, QWidget* parent);

    Gate* gate() const { return _gate; }
    void _repaintAll();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ThemeChoice* _theme;
    zengine::Platform* _platform;
    Navigator* _navigator;
    Gate* _gate;
    bool _themed = false;
};
