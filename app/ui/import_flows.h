#pragma once
// The flows that bring accounts in from outside: importing Google Authenticator's export, merging what was
// read into the vault and telling the user what came of it.

#include "core/account.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class QWidget;

namespace zendari {

class Vault;

// Merges, saves (also when nothing was added) and reports "Imported {added}, skipped {skipped} already in
// your list." / "Imported {added}." if `screen` is still open.
QCoro::Task<> _mergeAndReport(QPointer<QWidget> screen, QWidget* overlayHost, Vault& vault,
                              QList<AccountPtr> accounts);

// Google Authenticator's export link: read it, ask ("Import {count} from Google Authenticator?" with one line
// per account), then _mergeAndReport. A link that can't be read is reported as a snack message.
QCoro::Task<> importGoogleFlow(QPointer<QWidget> screen, QWidget* overlayHost, Vault& vault, QString text);

// Asks "Import …?" over a scrolling list of `lines` and an optional `note` below it, with "Cancel" and
// "Import". True only for "Import". The dialog's parts are named `name` + "Dialog", "Lines", "Note".
QCoro::Task<bool> confirmImport(QWidget* overlayHost, QString name, QString title, QStringList lines,
                                QString note);

// One line of that confirmation: "• Shop (alice)", "• Shop" or "• alice".
QString googleImportLine(const Account& account);

// The snack message of the import, backup and export flows (hides the current one first).
void _say(QWidget* overlayHost, const QString& text);

} // namespace zendari
