#pragma once
// Pictures of what the screens show right now, for reading a setup QR code shown in another window
// (usually a web page). Behind an interface so flows can be tested with a fake.

#include <QImage>
#include <QList>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

class QWidget;

namespace zendari {

class ScreenGrab {
public:
    virtual ~ScreenGrab() = default;
    // One picture per screen (on Wayland one of the whole desktop). Empty when the desktop or the user
    // refused. `ownWindow`'s window is hidden while capturing, so it covers nothing it should show.
    virtual QCoro::Task<QList<QImage>> capture(QWidget* ownWindow) = 0;
};

// How long the desktop portal may take to answer a screenshot request (it may ask the user first) before
// the request is given up and our window comes back.
inline constexpr std::chrono::milliseconds kPortalPatience = std::chrono::minutes(2);

// Qt's screen grab on Windows and X11, the desktop portal's screenshot request on Wayland. `settle` is how
// long the desktop gets to draw what our hidden window uncovered.
std::shared_ptr<ScreenGrab>
platformScreenGrab(std::chrono::milliseconds settle = std::chrono::milliseconds(300));

// The desktop portal's screenshot request alone, whatever the platform (what Wayland uses).
std::shared_ptr<ScreenGrab> portalScreenGrab(std::chrono::milliseconds settle,
                                             std::chrono::milliseconds patience = kPortalPatience);

} // namespace zendari
