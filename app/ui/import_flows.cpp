/*
 * Takes accounts read from outside through a question, a merge and a message. importGoogleFlow
 * parses the text, has confirmImport show one line per account, and on a yes hands the list to
 * _mergeAndReport, which changes the vault, saves it and reports the counts. Screens can close
 * during a co_await, so the flows hold the screen and the overlay host in QPointers and check them
 * again after it. The vault is a plain reference and must outlive the flow.
 */
#include "ui/import_flows.h"

#include "core/backup.h"
#include "core/format_error.h"
#include "core/google_migration.h"
#include "core/vault.h"
#include "ui/overlay.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zendari {

using namespace Qt::StringLiterals;

void _say(QWidget* overlayHost, const QString& text) {
    if (overlayHost)
        showSnack(overlayHost, text);
}

QCoro::Task<> _mergeAndReport(QPointer<QWidget> screen, QWidget* overlayHost, Vault& vault,
                              QList<AccountPtr> accounts) {
    const QPointer<QWidget> host(overlayHost);
    const MergeResult result = mergeAccounts(vault.accounts, accounts);
    // Saved even when nothing was added: the save renumbers the order, and the user asked for an import.
    co_await vault.saveChange();
    // A screen closed during the save loses only the message; the merge and the save are already
    // done.
    if (!screen || !host)
        co_return;
    _say(host, result.skipped != 0
                   ? u"Imported %1, skipped %2 already in your list."_s.arg(result.added).arg(result.skipped)
                   : u"Imported %1."_s.arg(result.added));
}

QString googleImportLine(const Account& account) {
    if (account.issuer.isEmpty())
        return u"• "_s + account.label;
    if (account.label.isEmpty())
        return u"• "_s + account.issuer;
    // Both values go in with one arg call, so an issuer that itself contains %2 is not filled with
    // the label.
    return u"• %1 (%2)"_s.arg(account.issuer, account.label);
}

QCoro::Task<bool> confirmImport(QWidget* overlayHost, QString name, QString title, QStringList lines,
                                QString note) {
    auto* dialog = new OverlayDialog(overlayHost, title);
    dialog->setObjectName(name + u"Dialog"_s);
    // A long export must not push the buttons off the window: the list scrolls.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(name + u"Scroll"_s);
    scroll->setAccessibleName(u"Accounts to import"_s); // a stop of the Tab key, which scrolls the list
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Half the host's height, but at least 120: a host 600 high allows 300, one 200 high still
    // 120. The host must not be null here.
    scroll->setMaximumHeight(std::max(120, overlayHost->height() / 2));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 10, 12, 10); // clear of the edges of its box
    auto* list = new QLabel(lines.join(u'\n'), content);
    list->setObjectName(name + u"Lines"_s);
    // The names come from the imported data, so markup in them is shown as typed.
    list->setTextFormat(Qt::PlainText);
    list->setWordWrap(true);
    column->addWidget(list);
    if (!note.isEmpty()) {
        column->addSpacing(12);
        auto* noteLabel = new QLabel(note, content);
        noteLabel->setObjectName(name + u"Note"_s);
        noteLabel->setTextFormat(Qt::PlainText);
        noteLabel->setWordWrap(true);
        column->addWidget(noteLabel);
    }
    column->addStretch();
    scroll->setWidget(content);
    dialog->body()->addWidget(scroll);
    // The order matters: addButton numbers the buttons from 0, so Cancel answers 0 and Import 1,
    // the value tested below. A dismissed dialog gives no number and counts as a no.
    dialog->addButton(u"Cancel"_s, OverlayDialog::ButtonKind::text, u"cancelButton"_s);
    dialog->addButton(u"Import"_s, OverlayDialog::ButtonKind::filled, u"importButton"_s);
    const std::optional<int> answer = co_await dialog->exec();
    co_return answer == 1;
}

QCoro::Task<> importGoogleFlow(QPointer<QWidget> screen, QWidget* overlayHost, Vault& vault, QString text) {
    const QPointer<QWidget> host(overlayHost);
    QList<AccountPtr> accounts;
    try {
        accounts = parseGoogleMigration(text);
    } catch (const FormatError& e) {
        _say(overlayHost, e.message());
        co_return;
    }

    QStringList lines;
    for (const AccountPtr& a : accounts)
        lines << googleImportLine(*a);
    const bool confirmed = co_await confirmImport(
        overlayHost, u"googleImport"_s, u"Import %1 from Google Authenticator?"_s.arg(accounts.size()), lines,
        u"If Google Authenticator showed more than one QR code, scan each of them."_s);
    if (!confirmed || !screen || !host)
        co_return;
    co_await _mergeAndReport(screen, host, vault, accounts);
}

} // namespace zendari
