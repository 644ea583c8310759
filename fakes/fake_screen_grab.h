#pragma once
// Screens for tests: each capture answers with the pictures set here (none = the desktop refused).

#include "ui/screen_grab.h"

namespace zendari {

class FakeScreenGrab : public ScreenGrab {
public:
    QList<QImage> screens;
    int captures = 0;

    QCoro::Task<QList<QImage>> capture(QWidget*) override {
        ++captures;
        QList<QImage> now = screens;
        co_return now;
    }
};

} // namespace zendari
