#pragma once
// Small helpers shared by the tests.

#include "core/account.h"
#include "core/format_error.h"

#include <QTest>

namespace zendari {

// QTest prints these when a comparison fails (found by argument-dependent lookup).
inline char* toString(OtpType t) {
    return qstrdup(qPrintable(typeName(t)));
}
inline char* toString(OtpAlgorithm a) {
    return qstrdup(qPrintable(algorithmName(a)));
}

// The message of the FormatError that f raises, or "(no error)".
template <typename F> QString formatErrorOf(F&& f) {
    try {
        f();
    } catch (const FormatError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

} // namespace zendari
