#include "ui/busy.h"

#include "ui/overlay.h"

namespace zendari {

QWidget* showBusy(QWidget* overlayHost, const QString& label) {
    return overlayHost ? new BusyOverlay(overlayHost, label) : nullptr;
}

void closeBusy(QPointer<QWidget> busy) {
    // Closed even when the screen that started the work has gone: the overlay sits on the window's root and
    // would otherwise block it for good.
    if (busy) {
        busy->hide();
        busy->deleteLater();
    }
}

} // namespace zendari
