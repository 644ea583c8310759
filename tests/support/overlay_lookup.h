#pragma once
// What the tests look for over a window's root, where dialogs and snack messages are drawn: a dialog that is
// open, and the snack message on show. Shared by the fixtures that drive screens, flows and the whole program.

#include "ui/overlay.h"

#include <QFrame>
#include <QLabel>
#include <QTest>

namespace zendari {

// The visible dialog of that name over `root` (the newest, should an older one still be on its way out),
// waiting up to `timeoutMs` for one to open; none when none does.
inline OverlayDialog* waitForDialog(const QWidget& root, const QString& name, int timeoutMs = 5000) {
    OverlayDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (OverlayDialog* d : root.findChildren<OverlayDialog*>(name))
                if (d->isVisible())
                    found = d;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

// The snack message shown over `root` now (the newest one; older ones are on their way out), or an empty text.
inline QString newestSnack(const QWidget& root) {
    const auto snacks = root.findChildren<QFrame*>(QStringLiteral("snack"), Qt::FindDirectChildrenOnly);
    if (snacks.isEmpty())
        return {};
    auto* label = snacks.last()->findChild<QLabel*>();
    return label ? label->text() : QString();
}

} // namespace zendari
