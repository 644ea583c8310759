/*
 * Builds a modal passphrase dialog on OverlayDialog and gives back what was typed, or nothing when
 * it was cancelled or dismissed. A click on OK runs the checks in a slot: a failed one shows its
 * message and leaves the dialog open, a passed one stores the text in a shared result and finishes
 * with 1. The waiting coroutine then reads that result without touching the widgets, which may be
 * gone by then.
 */
#include "ui/passphrase_dialog.h"

#include "ui/overlay.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

QLineEdit* passphraseField(const QString& name, const QString& objectName, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setAccessibleName(name);
    field->setEchoMode(QLineEdit::Password);
    // The mask character is the same on every platform and style.
    field->setStyleSheet(u"lineedit-password-character: 8226;"_s);
    return field;
}

} // namespace

QCoro::Task<std::optional<QString>> _askPassphrase(QWidget* overlayHost, bool isNew) {
    // Not a coroutine: hands the other overload's task on.
    return _askPassphrase(overlayHost, isNew, QString());
}

QCoro::Task<std::optional<QString>> _askPassphrase(QWidget* overlayHost, bool isNew, QString title) {
    if (title.isEmpty())
        title = isNew ? u"Choose a backup passphrase"_s : u"Backup passphrase"_s;
    auto* dialog = new OverlayDialog(overlayHost, title);
    dialog->setObjectName(u"passphraseDialog"_s);
    if (isNew)
        dialog->addText(
            u"You'll need this to restore the backup. Nobody, including us, can recover it if you "
            u"forget it. Write it down somewhere safe."_s,
            u"passphraseExplanation"_s);
    QWidget* panel = dialog->findChild<QWidget*>(u"dialog"_s);
    auto* label = new QLabel(u"Passphrase"_s, panel);
    dialog->body()->addWidget(label);
    QLineEdit* first = passphraseField(u"Passphrase"_s, u"passphraseField"_s, panel);
    label->setBuddy(first);
    dialog->body()->addWidget(first);
    QLineEdit* second = nullptr;
    if (isNew) {
        auto* againLabel = new QLabel(u"Type it again"_s, panel);
        dialog->body()->addWidget(againLabel);
        second = passphraseField(u"Type it again"_s, u"passphraseAgainField"_s, panel);
        againLabel->setBuddy(second);
        dialog->body()->addWidget(second);
    }
    auto* error = new QLabel(panel);
    error->setObjectName(u"passphraseError"_s);
    error->setProperty("role", u"error"_s);
    error->setWordWrap(true);
    error->hide();
    dialog->body()->addWidget(error);
    dialog->addButton(u"Cancel"_s, OverlayDialog::ButtonKind::text, u"cancelButton"_s);
    // An action button leaves the dialog open on a click, so a rejected passphrase can be
    // corrected.
    QPushButton* ok = dialog->addActionButton(u"OK"_s, OverlayDialog::ButtonKind::filled, u"okButton"_s);
    // Comes after OK is added, because a filled button becomes the default.
    dialog->setDefaultButton(nullptr);

    // Shared by the slot and the coroutine, so the text outlives the dialog, which deletes itself
    // after exec().
    auto result = std::make_shared<std::optional<QString>>();
    // Enter in a field does nothing: only "OK" submits, after these checks in this order.
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, first, second, error, isNew, result] {
        const QString typed = first->text();
        QString problem;
        // The length comes first: "abc" against "abd" is told to be longer, not that the two
        // differ. An empty new passphrase stops here too, so the last check serves an existing
        // backup's. Without isNew, second is null and must not be read.
        if (isNew && typed.size() < 8)
            problem = u"Use at least 8 characters. A few random words works well."_s;
        else if (isNew && typed != second->text())
            problem = u"The two passphrases don't match."_s;
        else if (typed.isEmpty())
            problem = u"Type the passphrase."_s;
        if (problem.isEmpty()) {
            *result = typed; // exactly as typed, not trimmed
            dialog->finish(1);
            return;
        }
        error->setText(problem);
        error->setAccessibleName(problem);
        error->show();
    });

    QCoro::Task<std::optional<int>> shown = dialog->exec();
    // exec() has already run up to its first wait and shown the dialog, so this focus replaces the
    // one it chose.
    first->setFocus();
    const std::optional<int> answer = co_await shown;
    // Cancel was added first and gives 0; a dismissal gives none.
    if (answer != 1)
        co_return std::nullopt;
    std::optional<QString> typed = *result;
    co_return typed;
}

} // namespace zendari
