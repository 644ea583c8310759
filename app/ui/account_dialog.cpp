#include "ui/account_dialog.h"

#include "ui/format.h"
#include "ui/overlay.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

QString normalizeDomain(const QString& text) {
    static const QRegularExpression scheme(u"^[a-z]+://"_s);
    static const QRegularExpression cut(u"[/?#:]"_s);
    QString host = text.trimmed().toLower();
    host.remove(scheme);
    if (const qsizetype at = host.indexOf(cut); at >= 0)
        host.truncate(at);
    if (host.startsWith(u"www."))
        host.remove(0, 4);
    return host;
}

QCoro::Task<bool> showAccountDialog(QWidget* host, std::shared_ptr<Account> account, QString confirmLabel,
                                    QString title, std::shared_ptr<const Clock> clock) {
    auto* dialog = new OverlayDialog(host, title);
    dialog->setObjectName(u"accountDialog"_s);

    // The code now; a counter-based account shows its current counter's code, which is not used up.
    QString code;
    try {
        code = groupCode(account->codeAt(clock->now()));
    } catch (const std::exception&) {
        code = u"—"_s;
    }
    QLabel* codeLabel = dialog->addText(code, u"dialogCode"_s);
    QFont big = codeLabel->font();
    big.setPointSizeF(big.pointSizeF() * 2.0);
    big.setBold(true);
    codeLabel->setFont(big);
    codeLabel->setAccessibleName(spokenCode(QString(code).remove(u' ')));

    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    auto field = [&](const QString& label, const QString& value, const QString& name) {
        auto* edit = new QLineEdit(value);
        edit->setObjectName(name);
        edit->setAccessibleName(label);
        form->addRow(label, edit);
        return edit;
    };
    QLineEdit* service = field(u"Service (e.g. GitHub)"_s, account->issuer, u"serviceField"_s);
    QLineEdit* name = field(u"Account (e.g. your email)"_s, account->label, u"accountField"_s);
    QLineEdit* websites = field(u"Website (optional)"_s, account->domains.join(u", "_s), u"websiteField"_s);
    auto* hint = new QLabel(u"e.g. github.com. The browser extension only fills codes here."_s);
    hint->setProperty("role", u"muted"_s);
    hint->setWordWrap(true);
    form->addRow(hint);
    dialog->body()->addLayout(form);

    dialog->addButton(u"Cancel"_s, OverlayDialog::ButtonKind::text, u"cancelButton"_s);
    dialog->addButton(confirmLabel, OverlayDialog::ButtonKind::filled, u"confirmButton"_s);
    // The fields are read after the dialog closes; it deletes itself only after exec() returns.
    const QPointer<QLineEdit> s(service), n(name), w(websites);
    const std::optional<int> answer = co_await dialog->exec();
    if (answer != 1 || !s || !n || !w)
        co_return false;

    account->issuer = s->text().trimmed();
    account->label = n->text().trimmed();
    QStringList domains;
    for (const QString& piece : w->text().split(u','))
        if (const QString d = normalizeDomain(piece); !d.isEmpty() && !domains.contains(d))
            domains.append(d);
    account->domains = domains;
    co_return true;
}
