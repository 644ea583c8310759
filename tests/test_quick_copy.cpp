// The quick-copy box, offscreen, over a vault in a scratch folder, with a clock the test sets and the
// clipboard in memory: the search, the keys, copying with its clearing, counter-based accounts, and closing
// without copying.

#include "core/vault.h"
#include "core/wait.h"
#include "fakes/manual_clock.h"
#include "fakes/memory_clipboard.h"
#include "fakes/scratch_vault.h"
#include "support/code_copier_peer.h"
#include "ui/clipboard.h"
#include "ui/flow.h"
#include "ui/quick_copy.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kSecret = u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s;

struct BoxFixture {
    ScratchVault scratch;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    CodeCopier copier{clipboard, 30s};
    int changes = 0;
    QuickCopyBox box{{clock, &copier, [this] { ++changes; }, {}, nullptr, 1h}};

    Vault& vault() { return *scratch.vault; }
    AccountPtr add(const QString& issuer, const QString& label, OtpType type = OtpType::totp,
                   QStringList domains = {}) {
        auto a = std::make_shared<Account>(newId(), issuer, label, kSecret, type);
        a->domains = domains;
        vault().accounts.append(a);
        return a;
    }
    void open() {
        box.popUp(vault(), nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(&box));
    }
    QLineEdit* search() { return box.findChild<QLineEdit*>(u"quickCopySearch"_s); }
    void key(int k) { QTest::keyClick(search(), Qt::Key(k)); }
    QStringList shown() {
        QStringList out;
        for (const AccountPtr& a : box.matches())
            out << a->label;
        return out;
    }
    void waitForFlows() { QVERIFY(QTest::qWaitFor([] { return runningFlows() == 0; }, 5000)); }
};

} // namespace

class TestQuickCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The box searches as the home screen does (the same rule): a few cases that show it is that rule.
    void searchesAsTheHomeScreenDoes_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("empty") << QString() << QStringList{u"alice"_s, u"bob"_s, u"carol"_s};
        QTest::newRow("capitals") << u"GIT"_s << QStringList{u"alice"_s};
        QTest::newRow("domain") << u"shop.example"_s << QStringList{u"carol"_s};
        QTest::newRow("never the secret") << u"gezdgnbv"_s << QStringList{};
    }
    void searchesAsTheHomeScreenDoes() {
        QFETCH(QString, query);
        QFETCH(QStringList, labels);
        BoxFixture f;
        f.add(u"github"_s, u"alice"_s);
        f.add(u"Bank"_s, u"bob"_s);
        f.add(QString(), u"carol"_s, OtpType::totp, {u"shop.example.com"_s});
        f.open();
        QTest::keyClicks(f.search(), query);
        QCOMPARE(f.shown(), labels);
        QCOMPARE(f.box.selectedIndex(), 0);
        auto* empty = f.box.findChild<QLabel*>(u"quickCopyEmpty"_s);
        QCOMPARE(empty->isVisible(), labels.isEmpty());
        if (labels.isEmpty())
            QCOMPARE(empty->text(), u"No accounts match your search."_s);
    }

    // Up and Down move one row and stop at the ends; past eight rows the window of rows follows. Enter
    // copies the selected account's code of this moment, arms the clearing and closes the box, which then
    // runs nothing.
    void arrowsMoveAndEnterCopiesTheSelectedCode() {
        BoxFixture f;
        for (int i = 0; i < 12; ++i) {
            const AccountPtr a = f.add(u"Issuer %1"_s.arg(i), u"user%1"_s.arg(i));
            a->secret = i % 2 ? u"JBSWY3DPEHPK3PXP"_s : kSecret; // neighbours with different codes
        }
        f.open();
        QVERIFY(f.box.isTicking());
        f.key(Qt::Key_Up);
        QCOMPARE(f.box.selectedIndex(), 0);
        for (int i = 0; i < 9; ++i)
            f.key(Qt::Key_Down);
        QCOMPARE(f.box.selectedIndex(), 9);
        QCOMPARE(f.box.firstShown(), 2); // the selection stays in sight
        for (int i = 0; i < 5; ++i)
            f.key(Qt::Key_Down);
        QCOMPARE(f.box.selectedIndex(), 11);
        f.key(Qt::Key_Up);
        QCOMPARE(f.box.selectedIndex(), 10);

        f.clock->current += 7s; // the code copied is the one of the moment of Enter
        const QString expected = f.vault().accounts[10]->codeAt(f.clock->current);
        QVERIFY(expected != f.vault().accounts[9]->codeAt(f.clock->current));
        f.key(Qt::Key_Return);
        f.waitForFlows();
        QCOMPARE(f.clipboard->content, std::optional(expected));
        QVERIFY(f.copier.clearingPending());
        QVERIFY(!f.box.isVisible());
        QVERIFY(!f.box.isTicking());
        // The program's one clearing: when its time comes, the code goes from the clipboard.
        waitForTask(CodeCopierTestPeer(&f.copier).fireNow());
        QCOMPARE(f.clipboard->content, std::optional(QString()));
    }

    // Escape and the keyboard going to another window both close the box and copy nothing.
    void closingWithoutEnterCopiesNothing_data() {
        QTest::addColumn<bool>("byFocus");
        QTest::newRow("Escape") << false;
        QTest::newRow("focus elsewhere") << true;
    }
    void closingWithoutEnterCopiesNothing() {
        QFETCH(bool, byFocus);
        BoxFixture f;
        const AccountPtr hotp = f.add(u"Bank"_s, u"bob"_s, OtpType::hotp);
        f.open();
        QWidget other;
        if (byFocus) {
            QApplication::setActiveWindow(&f.box);
            QVERIFY(QTest::qWaitForWindowActive(&f.box));
            other.show();
            QApplication::setActiveWindow(&other);
            QVERIFY(QTest::qWaitFor([&] { return !f.box.isVisible(); }, 2000));
        } else {
            f.key(Qt::Key_Escape);
        }
        f.waitForFlows();
        QVERIFY(!f.box.isVisible());
        QVERIFY(!f.box.isTicking());
        QVERIFY(f.clipboard->writes.isEmpty());
        QCOMPARE(hotp->counter, 0);
    }

    // A counter-based code is spent by Enter only: opening, moving and typing leave the counter; Enter
    // copies the code shown and moves the counter on by one, saved, as "Next" does.
    void counterAccountSpendsOneValueOnEnterOnly() {
        BoxFixture f;
        f.add(u"github"_s, u"alice"_s);
        const AccountPtr hotp = f.add(u"Bank"_s, u"bob"_s, OtpType::hotp);
        hotp->counter = 4;
        f.open();
        f.key(Qt::Key_Down);
        f.key(Qt::Key_Up);
        f.key(Qt::Key_Down);
        QCOMPARE(hotp->counter, 4);
        const QString shown = hotp->codeAt(f.clock->current);
        f.key(Qt::Key_Enter);
        f.waitForFlows();
        QCOMPARE(f.clipboard->content, std::optional(shown));
        QCOMPARE(hotp->counter, 5);
        QCOMPARE(f.scratch.reopened()->accounts[1]->counter, 5);
        QCOMPARE(f.changes, 1);
        // The next time the box opens, the fresh code is the one offered.
        f.open();
        QCOMPARE(f.box.matches()[1]->codeAt(f.clock->current), hotp->codeAt(f.clock->current));
        QVERIFY(hotp->codeAt(f.clock->current) != shown);
    }

    void anEmptyVaultSaysSo() {
        BoxFixture f;
        f.open();
        auto* empty = f.box.findChild<QLabel*>(u"quickCopyEmpty"_s);
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), u"No accounts yet."_s);
        f.key(Qt::Key_Return); // nothing to copy
        f.waitForFlows();
        QVERIFY(f.clipboard->writes.isEmpty());
        QVERIFY(f.box.isVisible());
    }
};

QTEST_MAIN(TestQuickCopy)
#include "test_quick_copy.moc"
