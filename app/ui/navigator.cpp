/*
 * Treats the stacked widget's order as a stack of screens: push adds and shows the last one, pop
 * removes it but leaves the first in place.
 */
#include "ui/navigator.h"

#include "ui/overlay.h"

namespace zendari {

void Navigator::push(QWidget* screen) {
    addWidget(screen);
    setCurrentWidget(screen);
}

void Navigator::pop() {
    if (count() <= 1)
        return;
    QWidget* top = widget(count() - 1);
    removeWidget(top);
    // removeWidget doesn't delete, so listeners still get a living screen.
    Q_EMIT screenClosed(top);
    top->deleteLater();
}

void Navigator::popToFirst() {
    // Dialogs live on the window's root, above the navigator.
    if (QWidget* root = parentWidget())
        for (OverlayDialog* dialog : root->findChildren<OverlayDialog*>(Qt::FindDirectChildrenOnly))
            dialog->dismiss();
    while (count() > 1)
        pop();
}

} // namespace zendari
