#pragma once
// The platform's user verification (Windows Hello; polkit on Linux), as the app lock needs it.

#include <QString>
#include <qcoro/qcorotask.h>

namespace zendari {

class UserVerifier {
public:
    virtual ~UserVerifier() = default;
    virtual QCoro::Task<bool> isAvailable() = 0;
    // True only when the user proved who they are; every error counts as false.
    virtual QCoro::Task<bool> verify(QString reason) = 0;
};

} // namespace zendari
