// The account details dialog: what confirming writes, what cancelling leaves, and normalizeDomain; and the
// keyboard in overlay dialogs (Tab stays inside, Enter presses the default or the focused button).

#include "core/wait.h"
#include "support/bridge_fixture.h"
#include "ui/account_dialog.h"
#include "ui/overlay.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

// Opens the dialog, lets `edit` act on it, and returns the dialog's answer.
template <typename F>
bool runDialog(QWidget& host, std::shared_ptr<Account> account, F edit,
               const QString& title = u"Edit account"_s) {
    auto clock = std::make_shared<ManualClock>();
    std::optional<bool> answer;
    // The coroutine works through references held in `task` and writes into `answer`, so both have
    // to outlive it. That is why the function returns only once the answer has come.
    auto task = [&]() -> QCoro::Task<> {
        answer = co_await showAccountDialog(&host, account, u"Save"_s, title, clock);
    };
    // A QCoro task starts at once and runs up to its first suspension, so the dialog already
    // exists when the next line looks for it by name.
    auto running = task();
    auto* dialog = host.findChild<OverlayDialog*>(u"accountDialog"_s);
    // qFatal and not QVERIFY: QVERIFY leaves with a bare return, which a function returning bool
    // can't have. It ends the whole test program, not just this test.
    if (!dialog)
        qFatal("no dialog");
    // `edit` has to close the dialog itself. A QCOMPARE that fails inside it leaves only the
    // lambda, and if that happens before the closing click, the wait below runs out after 2
    // seconds and ends in qFatal.
    edit(dialog);
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 2000))
        qFatal("the dialog did not close");
    return *answer;
}

} // namespace

// The tests share no members: each makes the widgets and accounts it needs. A slot ending in _data
// supplies the rows for the slot of the same name, which then runs once for each row.
class TestAccountDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tabStaysInsideAnOpenDialog() {
        QWidget host;
        host.resize(480, 720);
        // Gives the focus a place to escape to: with nothing focusable beside the dialog, Tab
        // could not leave it anyway.
        auto* outside = new QPushButton(u"Outside"_s, &host);
        host.show();
        auto* dialog = new OverlayDialog(&host, u"Title"_s);
        dialog->addButton(u"Cancel"_s, OverlayDialog::ButtonKind::text, u"cancelButton"_s);
        dialog->addButton(u"OK"_s, OverlayDialog::ButtonKind::filled, u"okButton"_s);
        auto waiting = dialog->exec();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        dialog->findChild<QPushButton*>(u"cancelButton"_s)->setFocus();
        // With two stops, three steps each way pass the end of the ring. Starting on Cancel, Tab
        // gives OK, Cancel, OK, and Shift+Tab then gives Cancel, OK, Cancel.
        for (const bool forward : {true, true, true, false, false, false}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                            forward ? Qt::NoModifier : Qt::ShiftModifier);
            QVERIFY(QApplication::focusWidget() != outside);
            QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
            // Only the buttons: the barrier is no stop of its own, where Enter would do nothing visible.
            QVERIFY(qobject_cast<QPushButton*>(QApplication::focusWidget()));
        }
        // Ends the open exec() before the host and the task held in `waiting` go.
        dialog->dismiss();
    }

    void normalizeDomain_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("host");
        QTest::newRow("bare") << u"github.com"_s << u"github.com"_s;
        QTest::newRow("scheme, www, case, path")
            << u"HTTPS://WWW.GitHub.com/login?x=1#top"_s << u"github.com"_s;
        QTest::newRow("blanks, port, slash") << u"  example.org:8443/ "_s << u"example.org"_s;
        QTest::newRow("scheme with a digit stays") << u"h2://x.com"_s << u"h2"_s;
        QTest::newRow("scheme with a hyphen stays") << u"web-app://x.com"_s << u"web-app"_s;
        QTest::newRow("www only once") << u"www.www.a.com"_s << u"www.a.com"_s;
        // A null QString as the expected value matches an empty result too, as QString compares
        // the two as equal.
        QTest::newRow("empty") << u"   "_s << QString();
    }
    void normalizeDomain() {
        QFETCH(QString, typed);
        // The leading :: is needed: inside the class the plain name finds this slot, not the
        // function under test.
        QTEST(::normalizeDomain(typed), "host");
    }

    void confirmWritesTheFields() {
        QWidget host;
        host.resize(480, 720);
        // A counter-based account shows the same code whatever the time: 338314 is the value RFC
        // 4226 lists for counter 4.
        auto account =
            std::make_shared<Account>(u"id"_s, u"Old"_s, u"old@x"_s, u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s,
                                      OtpType::hotp, OtpAlgorithm::sha1, 6, 30, 4);
        // An old entry that the new text doesn't repeat: its absence at the end shows that
        // confirming replaces the list instead of adding to it.
        account->domains = {u"keep.me"_s};
        const bool confirmed = runDialog(host, account, [](OverlayDialog* d) {
            QCOMPARE(d->findChild<QLabel*>(u"dialogCode"_s)->text(), u"338 314"_s); // counter 4, grouped
            QCOMPARE(d->findChild<QLineEdit*>(u"websiteField"_s)->text(), u"keep.me"_s);
            d->findChild<QLineEdit*>(u"serviceField"_s)->setText(u"  GitHub  "_s);
            d->findChild<QLineEdit*>(u"accountField"_s)->setText(u" me@example.com "_s);
            // Split at the commas this gives github.com, github.com again, an empty piece,
            // gist.github.com, github.com once more and a last empty piece. Without the empty ones
            // and the repeats, two remain in the order of first mention.
            d->findChild<QLineEdit*>(u"websiteField"_s)
                ->setText(
                    u"https://www.GitHub.com/login, github.com:443,, gist.github.com, HTTP://github.com/x,"_s);
            d->findChild<QPushButton*>(u"confirmButton"_s)->click();
        });
        QVERIFY(confirmed);
        QCOMPARE(account->issuer, u"GitHub"_s);
        QCOMPARE(account->label, u"me@example.com"_s);
        QCOMPARE(account->domains, (QStringList{u"github.com"_s, u"gist.github.com"_s}));
        QCOMPARE(account->counter, 4); // showing the code used nothing up
    }

    // The code is the one of the moment, not of the opening: redrawn every second with its seconds left.
    void theCodeAndItsSecondsStayCurrent() {
        QWidget host;
        host.resize(480, 720);
        auto clock = std::make_shared<ManualClock>();
        clock->current = fromUnixSeconds(59); // RFC 6238's first moment: 1 second left
        // Built without type, digits or period, so the defaults apply; the texts expected below
        // count on six digits and steps of 30 seconds.
        auto account =
            std::make_shared<Account>(u"id"_s, u"Svc"_s, u"me"_s, u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s);
        std::optional<bool> answer;
        auto task = [&]() -> QCoro::Task<> {
            answer = co_await showAccountDialog(&host, account, u"Add"_s, u"Add this account?"_s, clock);
        };
        auto running = task();
        auto* dialog = host.findChild<OverlayDialog*>(u"accountDialog"_s);
        QVERIFY(dialog);
        auto* code = dialog->findChild<QLabel*>(u"dialogCode"_s);
        auto* seconds = dialog->findChild<QLabel*>(u"dialogSeconds"_s);
        // RFC 6238 lists 94287082 for second 59 with eight digits; six digits keep the end,
        // 287082. Second 59 is 29 seconds into its step, which leaves 30 - 29 = 1.
        QCOMPARE(code->text(), u"287 082"_s);
        QCOMPARE(seconds->text(), u"1s"_s);
        QCOMPARE(seconds->property("role").toString(), u"error"_s); // the last seconds, in red
        // 1 second into a step (37037037 × 30 = 1111111110), so 29 are left. The RFC 6238 value
        // 14050471 ends in 050471, which also checks that a leading zero is kept.
        clock->current = fromUnixSeconds(1111111111);
        // timeout is a private signal that outside code can't emit, so it is invoked by name. The
        // test then needn't wait for a real second to pass.
        QMetaObject::invokeMethod(dialog->findChild<QTimer*>(u"codeTick"_s), "timeout");
        QCOMPARE(code->text(), u"050 471"_s);
        QCOMPARE(code->accessibleName(), u"0 5 0 4 7 1"_s);
        QCOMPARE(seconds->text(), u"29s"_s);
        QCOMPARE(seconds->property("role").toString(), u"muted"_s);
        // The tick was fired by hand above, so its pace is checked separately.
        QCOMPARE(dialog->findChild<QTimer*>(u"codeTick"_s)->interval(), 1000);
        // The coroutine still refers to the locals of this test, so it has to end before they go
        // out of scope.
        dialog->dismiss();
        QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
    }

    void cancelAndDismissLeaveItAlone() {
        QWidget host;
        host.resize(480, 720);
        auto account = std::make_shared<Account>(u"id"_s, u"Svc"_s, u"me"_s, u"GEZDGNBV"_s);
        account->domains = {u"a.com"_s};
        // Way 0 presses Cancel, way 1 clicks outside the panel. Both use the same account and
        // change both fields first, so a write by either would show in the checks after it.
        for (int way = 0; way < 2; ++way) {
            const bool confirmed = runDialog(host, account, [way](OverlayDialog* d) {
                d->findChild<QLineEdit*>(u"serviceField"_s)->setText(u"Changed"_s);
                d->findChild<QLineEdit*>(u"websiteField"_s)->clear();
                if (way == 0)
                    d->findChild<QPushButton*>(u"cancelButton"_s)->click();
                else
                    QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(2, 2)); // beside the panel
            });
            QVERIFY(!confirmed);
            QCOMPARE(account->issuer, u"Svc"_s);
            QCOMPARE(account->domains, QStringList{u"a.com"_s});
        }
        // Clearing the websites and confirming leaves none.
        QVERIFY(runDialog(host, account, [](OverlayDialog* d) {
            d->findChild<QLineEdit*>(u"websiteField"_s)->clear();
            d->findChild<QPushButton*>(u"confirmButton"_s)->click();
        }));
        QVERIFY(account->domains.isEmpty());
    }

    // A dialog still open when its window goes ends its wait as dismissed, so the flow waiting on it ends
    // as well instead of staying suspended for good.
    void aDialogDeletedWithItsWindowEndsItsWait() {
        // On the heap, because the test deletes it while the dialog is still open.
        auto* host = new QWidget;
        host->resize(480, 720);
        auto account = std::make_shared<Account>(u"id"_s, u"Svc"_s, u"me"_s, u"GEZDGNBV"_s);
        auto clock = std::make_shared<ManualClock>();
        std::optional<bool> answer;
        auto task = [&]() -> QCoro::Task<> {
            answer = co_await showAccountDialog(host, account, u"Save"_s, u"Edit account"_s, clock);
        };
        auto running = task();
        QVERIFY(host->findChild<OverlayDialog*>(u"accountDialog"_s));
        delete host;
        QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
        QCOMPARE(*answer, false);
        // Not only has the answer arrived, the task has run to its end as well.
        QVERIFY(running.isReady());
        QCOMPARE(account->issuer, u"Svc"_s);
    }

    void enterPressesTheDefaultOrTheFocusedButton_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("in a field: the default, Save") << u"serviceField"_s << int(Qt::Key_Return) << true;
        // Qt has separate codes for Return on the main keys and Enter on the keypad, so each needs
        // a row.
        QTest::newRow("keypad Enter in a field") << u"websiteField"_s << int(Qt::Key_Enter) << true;
        QTest::newRow("on Cancel: Cancel") << u"cancelButton"_s << int(Qt::Key_Return) << false;
        QTest::newRow("on Save: Save") << u"confirmButton"_s << int(Qt::Key_Return) << true;
    }
    void enterPressesTheDefaultOrTheFocusedButton() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QWidget host;
        host.resize(480, 720);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto account = std::make_shared<Account>(u"id"_s, u"Svc"_s, u"me"_s, u"GEZDGNBV"_s);
        const bool confirmed = runDialog(host, account, [&](OverlayDialog* d) {
            QCOMPARE(d->defaultButton(), d->findChild<QPushButton*>(u"confirmButton"_s));
            auto* field = d->findChild<QLineEdit*>(u"serviceField"_s);
            // Changed in every row, so the issuer tells afterwards which button was pressed: Typed
            // after Save, Svc after Cancel.
            field->setText(u"Typed"_s);
            auto* target = d->findChild<QWidget*>(focus);
            target->setFocus();
            QTest::keyClick(target, Qt::Key(key));
        });
        QTEST(confirmed, "confirmed");
        QCOMPARE(account->issuer, confirmed ? u"Typed"_s : u"Svc"_s);
    }

    void enterAtOnceConfirms() {
        // Nothing touched: the keyboard starts on the default button, so Enter confirms rather than cancels.
        QWidget host;
        host.resize(480, 720);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto account = std::make_shared<Account>(u"id"_s, u"Svc"_s, u"me"_s, u"GEZDGNBV"_s);
        const bool confirmed = runDialog(host, account, [&](OverlayDialog* d) {
            QCOMPARE(QApplication::focusWidget(), d->defaultButton());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QVERIFY(confirmed);
    }

    void enterNeverPressesADestructiveButton() {
        // A confirmation has no default: Enter presses only the button that has the keyboard, Cancel at
        // first, and from anywhere else does nothing.
        QWidget host;
        host.resize(480, 720);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        std::optional<bool> answer;
        auto ask = [&]() -> QCoro::Task<> {
            answer = co_await confirmDestructive(&host, u"confirm"_s, u"Erase?"_s, u"Really."_s, u"Erase"_s,
                                                 u"eraseButton"_s);
        };
        auto asking = ask();
        auto* dialog = host.findChild<OverlayDialog*>(u"confirm"_s);
        QVERIFY(dialog);
        QVERIFY(!dialog->defaultButton());
        // The dialog itself takes the focus, so neither button has the keyboard.
        dialog->setFocus();
        QTest::keyClick(dialog, Qt::Key_Return);
        // Lets pending events run, so that an answer already on its way would be seen by the next
        // check.
        QTest::qWait(0);
        // `!answer` asks whether the optional is still empty; an answer of false would already
        // count as one.
        QVERIFY(!answer && dialog->isVisible());
        QCOMPARE(QApplication::focusWidget(), dialog);
        auto* cancel = dialog->findChild<QPushButton*>(u"cancelButton"_s);
        cancel->setFocus();
        QTest::keyClick(cancel, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
        QCOMPARE(*answer, false);
    }
};

QTEST_MAIN(TestAccountDialog)
#include "test_account_dialog.moc"
