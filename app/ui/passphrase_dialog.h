#pragma once
// The dialog that asks for a backup's passphrase.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace zendari {

// Asks for a backup passphrase: a new one (typed twice, at least 8 characters) or the one of a backup.
// Only "OK" submits; Cancel, Escape and a click beside it give none.
QCoro::Task<std::optional<QString>> _askPassphrase(QWidget* overlayHost, bool isNew);
// The same dialog under another title, for unlocking other apps' exports.
QCoro::Task<std::optional<QString>> _askPassphrase(QWidget* overlayHost, bool isNew, QString title);

} // namespace zendari
