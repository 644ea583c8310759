#pragma once
// The engine layer as the application library sees it: Qt types are fine on this side.

#include "zendari/engine.h"

#include <QObject>

class QWidget;

namespace zengine {

// The window's state as lifecycle notifications, and the platform's light or dark mode. The application
// connects to its signals, so its meta-object and signal functions are exported with it.
class ZENGINE_API Platform : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool isDark() const = 0;

Q_SIGNALS:
    void lifecycleChanged(zengine::Lifecycle state);
    void brightnessChanged(bool dark);
};

struct AppContext {
    QWidget* root;        // the view's content area; the application fills it
    Messenger* messenger; // the engine's channels, the plug-ins' among them
    Platform* platform;
    std::vector<std::string> arguments;
};

// The entry point an application library exports.
using AppEntry = void (*)(AppContext*);
inline constexpr const char* kAppEntrySymbol = "zendari_app_main";

} // namespace zengine
