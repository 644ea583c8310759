// Copying codes and clearing them again; and how codes and accounts are written on screen.

#include "core/account.h"
#include "core/wait.h"
#include "fakes/memory_clipboard.h"
#include "support/code_copier_peer.h"
#include "ui/clipboard.h"
#include "ui/format.h"

#include <QTest>
#include <QTimer>

using namespace zendari;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using FakeClipboard = MemoryClipboard;

// CodeCopier writes a code to the clipboard and arms a timer that empties it later, unless
// something else has been copied since. The tests give it a clipboard in memory, whose content is
// an optional text and whose reads and writes can be made to fail. One test waits for a short real
// delay; the others set ten minutes and fire the clearing by hand through the test peer, so the
// timer can't go off in between. The last tests cover how codes and account titles are written.
class TestClipboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clearsAfterItsTime() {
        auto clipboard = std::make_shared<FakeClipboard>();
        CodeCopier copier(clipboard, 30ms); // the real one waits 30 s
        waitForTask(copier.copyCode(u"123456"_s));
        QCOMPARE(clipboard->content, std::optional(u"123456"_s));
        QVERIFY(copier.clearingPending());
        // Clearing writes an empty text, which is not the same as an optional without a value. The
        // macro keeps the event loop running, so the timer can fire.
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->content, std::optional(QString()), 5000);
        QVERIFY(!copier.clearingPending());
    }

    void leavesWhatTheUserCopiedSince() {
        auto clipboard = std::make_shared<FakeClipboard>();
        CodeCopier copier(clipboard, 10min);
        waitForTask(copier.copyCode(u"123456"_s));
        clipboard->content = u"my password hint"_s;
        waitForTask(CodeCopierTestPeer(&copier).fireNow());
        QCOMPARE(clipboard->content, std::optional(u"my password hint"_s));
        clipboard->content.reset(); // no text at all: nothing to do either
        waitForTask(copier.copyCode(u"654321"_s));
        clipboard->content.reset();
        waitForTask(CodeCopierTestPeer(&copier).fireNow());
        // Still without a value: a clearing that had written anything would have left an empty
        // text here.
        QCOMPARE(clipboard->content, std::optional<QString>());
    }

    void aLaterCopyReplacesTheClearing() {
        auto clipboard = std::make_shared<FakeClipboard>();
        CodeCopier copier(clipboard, 10min);
        waitForTask(copier.copyCode(u"111111"_s));
        waitForTask(copier.copyCode(u"222222"_s));
        QCOMPARE(copier.findChildren<QTimer*>().size(), 1); // the first clearing is gone
        waitForTask(CodeCopierTestPeer(&copier).fireNow());
        QCOMPARE(clipboard->content, std::optional(QString()));
        // Two copies and one clearing. A timer left over from the first copy would add a write.
        QCOMPARE(clipboard->writes, (QStringList{u"111111"_s, u"222222"_s, QString()}));
    }

    void failures() {
        auto clipboard = std::make_shared<FakeClipboard>();
        CodeCopier copier(clipboard, 10min);
        waitForTask(copier.copyCode(u"111111"_s));
        clipboard->failWrites = true;
        // The copy has to fail before it touches the earlier clearing, because the clipboard still
        // holds 111111 and that code must still be cleared.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitForTask(copier.copyCode(u"222222"_s)));
        QVERIFY(copier.clearingPending()); // the earlier clearing stays armed
        clipboard->failWrites = false;
        clipboard->failReads = true;
        waitForTask(CodeCopierTestPeer(&copier).fireNow()); // a failed read writes nothing and tells no one
        QCOMPARE(clipboard->content, std::optional(u"111111"_s));
    }

    void groupCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("grouped");
        QTest::newRow("6") << u"123456"_s << u"123 456"_s;
        QTest::newRow("8") << u"12345678"_s << u"1234 5678"_s;
        // Six digits split 3 and 3 and eight split 4 and 4; seven have no even split and stay
        // whole.
        QTest::newRow("7 unchanged") << u"1234567"_s << u"1234567"_s;
        QTest::newRow("leading zeros") << u"004321"_s << u"004 321"_s;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("dash") << u"—"_s << u"—"_s;
    }
    void groupCode() {
        QFETCH(QString, code);
        // The slot has the same name as the function under test and hides it, so the leading :: is
        // needed to reach the function.
        QTEST(::groupCode(code), "grouped");
    }

    void titlesAndSpokenCodes() {
        Account a(u"id"_s, u"ACME"_s, u"alice"_s, u"JBSWY3DP"_s);
        QCOMPARE(accountTitle(a), u"ACME"_s);
        a.issuer.clear();
        // Without an issuer the title falls back to the label.
        QCOMPARE(accountTitle(a), u"alice"_s);
        // The blanks make a screen reader say single digits instead of one large number.
        QCOMPARE(spokenCode(u"123456"_s), u"1 2 3 4 5 6"_s);
    }
};

QTEST_MAIN(TestClipboard)
#include "test_clipboard.moc"
