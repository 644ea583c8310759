/*
 * Shows an account in an editable form and writes the edits back only on confirmation.
 * showAccountDialog puts a live code on top, fills the fields from the account and then waits for
 * the dialog to finish. Until then the shared account is left alone, so the code above the form
 * keeps following the stored values and not what is being typed. Website entries pass through
 * normalizeDomain on the way back.
 */
#include "ui/account_dialog.h"

#include "core/totp.h"
#include "ui/format.h"
#include "ui/overlay.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QTimer>

namespace zendari {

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

namespace {

// The code of the moment at the top of the dialog, redrawn every second as the home screen does, so the one
// shown is never stale. A counter-based account shows its current counter's code, which is not used up.
void addLiveCode(OverlayDialog* dialog, std::shared_ptr<Account> account,
                 std::shared_ptr<const Clock> clock) {
    auto* codeRow = new QHBoxLayout;
    auto* codeLabel = new QLabel;
    codeLabel->setObjectName(u"dialogCode"_s);
    QFont big = codeLabel->font();
    big.setPointSizeF(big.pointSizeF() * 2.0);
    big.setBold(true);
    codeLabel->setFont(big);
    auto* seconds = new QLabel;
    seconds->setObjectName(u"dialogSeconds"_s);
    seconds->setProperty("role", u"muted"_s);
    codeRow->addWidget(codeLabel);
    codeRow->addSpacing(8);
    codeRow->addWidget(seconds, 0, Qt::AlignVCenter);
    codeRow->addStretch();
    dialog->body()->addLayout(codeRow);
    // The lambda holds the account and the clock by shared pointer, so both live as long as the
    // timer's connection. The labels are plain pointers; they belong to the dialog, as the timer
    // does, so no tick outlives them.
    const auto draw = [codeLabel, seconds, account, clock] {
        const Timestamp now = clock->now();
        QString code;
        try {
            // An account whose code can't be computed throws here on every tick; it gets a dash
            // and no countdown, and the rest of the dialog stays usable.
            code = account->codeAt(now);
        } catch (const std::exception&) {
            code.clear();
        }
        codeLabel->setText(code.isEmpty() ? u"—"_s : groupCode(code));
        codeLabel->setAccessibleName(code.isEmpty() ? u"No code"_s : spokenCode(code));
        const bool timed = account->type == OtpType::totp && !code.isEmpty();
        seconds->setVisible(timed);
        if (timed) {
            const qint64 left = secondsLeft(account->period, now);
            seconds->setText(u"%1s"_s.arg(left));
            seconds->setAccessibleName(u"%1 seconds left"_s.arg(left));
            // Red for the last five seconds, as on the cards.
            const QString role = left <= 5 ? u"error"_s : u"muted"_s;
            // A style sheet rule that depends on a property is not evaluated again when the
            // property changes, hence the unpolish and polish. Doing it only on a change of role
            // spares that work on the other ticks.
            if (seconds->property("role").toString() != role) {
                seconds->setProperty("role", role);
                seconds->style()->unpolish(seconds);
                seconds->style()->polish(seconds);
            }
        }
    };
    // The first timeout comes a full second after the start, so without this call the labels would
    // open empty.
    draw();
    auto* tick = new QTimer(dialog);
    tick->setObjectName(u"codeTick"_s);
    QObject::connect(tick, &QTimer::timeout, dialog, draw);
    tick->start(std::chrono::seconds(1));
}

} // namespace

QCoro::Task<bool> showAccountDialog(QWidget* host, std::shared_ptr<Account> account, QString confirmLabel,
                                    QString title, std::shared_ptr<const Clock> clock) {
    auto* dialog = new OverlayDialog(host, title);
    dialog->setObjectName(u"accountDialog"_s);

    addLiveCode(dialog, account, std::move(clock));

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
    // An empty answer also compares unequal to 1, so a dialog that ended without a button counts
    // as not confirmed. The pointers are null if the fields were destroyed during the wait.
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

} // namespace zendari
