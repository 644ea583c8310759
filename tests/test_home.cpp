// The home screen, offscreen, with a clock the test sets: the filter, the cards' content, selection, the
// keyboard, the menu, moving, "Next", deleting, and copying.

#include "core/vault.h"
#include "core/wait.h"
#include "fakes/manual_clock.h"
#include "fakes/memory_clipboard.h"
#include "fakes/recording_bridge_host.h"
#include "support/accessible_names.h"
#include "support/home_screen_peer.h"
#include "support/overlay_lookup.h"
#include "ui/clipboard.h"
#include "ui/flow.h"
#include "ui/format.h"
#include "ui/home.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

using namespace zendari;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct HomeFixture {
    RecordingHost host; // a vault in a scratch folder
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    CodeCopier copier{clipboard, 10min};
    QWidget window;
    HomeScreen* home = nullptr;

    AccountPtr add(const QString& issuer, const QString& label, OtpType type = OtpType::totp,
                   QStringList domains = {}) {
        auto a =
            std::make_shared<Account>(newId(), issuer, label, u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s, type);
        a->domains = domains;
        host.vaultStore->accounts.append(a);
        return a;
    }

    void open(int width = 480) {
        window.resize(width, 720);
        home = new HomeScreen(*host.vaultStore, {clock, &copier, &window, {}, {}, 1h}, &window);
        home->resize(width, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        home->refresh();
    }

    Vault& vault() { return *host.vaultStore; }
    // Where the card in this row is, as the delegate lays it out to paint it now.
    CardLayout layoutOf(int row) const {
        const QRect rect = home->cardsView()->visualRect(home->cardsView()->model()->index(row, 0));
        return CardLayout(rect, home->cardContent(row, home->frameTime()));
    }
    QStringList savedLabels() { return host.scratch.savedLabels(); }
    QStringList visibleLabels() const {
        QStringList out;
        for (const AccountPtr& a : HomeScreenTestPeer(home).visible())
            out << a->label;
        return out;
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(home->cardsView(), Qt::Key(k), m);
    }
};

} // namespace

class TestHome : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void visibleFilter_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("empty") << QString() << QStringList{u"alice"_s, u"bob"_s, u"carol"_s};
        QTest::newRow("spaces only") << u"   "_s << QStringList{u"alice"_s, u"bob"_s, u"carol"_s};
        QTest::newRow("capitals find lower case") << u"GIT"_s << QStringList{u"alice"_s};
        QTest::newRow("label") << u"bo"_s << QStringList{u"bob"_s};
        QTest::newRow("domain") << u"shop.example"_s << QStringList{u"carol"_s};
        QTest::newRow("trimmed") << u"  carol "_s << QStringList{u"carol"_s};
        QTest::newRow("never the secret") << u"gezdgnbv"_s << QStringList{};
        QTest::newRow("nothing") << u"zzz"_s << QStringList{};
    }
    void visibleFilter() {
        QFETCH(QString, query);
        QFETCH(QStringList, labels);
        HomeFixture f;
        f.add(u"github"_s, u"alice"_s);
        f.add(u"Bank"_s, u"bob"_s);
        f.add(u"Store"_s, u"carol"_s, OtpType::totp, {u"shop.example.com"_s});
        f.open();
        f.home->setQuery(query);
        QCOMPARE(f.visibleLabels(), labels);
        auto* area = f.home->findChild<QStackedWidget*>();
        if (labels.isEmpty())
            QCOMPARE(area->currentWidget()->objectName(), u"noMatchText"_s);
        QCOMPARE(f.home->selectedIndex(), 0);
    }

    void emptyVault() {
        for (const int width : {480, 1000}) {
            HomeFixture f;
            f.open(width);
            auto* text = f.home->findChild<QLabel*>(u"emptyText"_s);
            QCOMPARE(text->text(), u"No accounts yet.\nAdd one to scan a setup QR code."_s);
            QCOMPARE(f.home->findChild<QStackedWidget*>()->currentWidget(), text);
        }
    }

    void cardContent() {
        HomeFixture f;
        const auto both = f.add(u"GitHub"_s, u"alice"_s, OtpType::totp, {u"github.com"_s});
        f.add(QString(), u"only-label"_s);
        const auto hotp = f.add(u"Bank"_s, QString(), OtpType::hotp);
        hotp->digits = 8;
        hotp->counter = 4;
        f.open();
        const CardContent a = f.home->cardContent(0, f.clock->current);
        QCOMPARE(a.kindLine, u"TOTP · 6 digits · 30s"_s);
        QCOMPARE(a.title, u"GitHub"_s);
        QCOMPARE(a.accountRow, std::optional(u"alice"_s));
        QCOMPARE(a.domain, std::optional(u"github.com"_s));
        // The label's pill sits 8 pixels right of the word "Account", whatever the font makes of it.
        const CardLayout l = f.layoutOf(0);
        QCOMPARE(l.accountPill.left() - l.accountCaps.left(),
                 int(std::ceil(CapsText::width(u"ACCOUNT"_s))) + 8);
        QCOMPARE(l.accountPill.right(), l.title.right());
        const CardContent b = f.home->cardContent(1, f.clock->current);
        QCOMPARE(b.title, u"only-label"_s);
        QVERIFY(!b.accountRow);
        const CardContent c = f.home->cardContent(2, f.clock->current);
        QCOMPARE(c.kindLine, u"HOTP · 8 digits · #4"_s);
        QCOMPARE(c.title, u"Bank"_s);
        QVERIFY(!c.secondsLeft && c.counterBased);

        // A record that can't make a code shows a dash, and the screen carries on.
        both->period = 0;
        QCOMPARE(f.home->cardContent(0, f.clock->current).code, u"—"_s);
        f.home->tick();
    }

    void secondsAndUrgencyAtTheBoundary() {
        HomeFixture f;
        const auto a = f.add(u"GitHub"_s, u"alice"_s);
        f.open();
        const CardContent at59 = f.home->cardContent(0, fromUnixSeconds(59));
        QCOMPARE(at59.secondsLeft, std::optional<qint64>(1));
        QVERIFY(at59.urgent);
        const CardContent at60 = f.home->cardContent(0, fromUnixSeconds(60));
        QCOMPARE(at60.secondsLeft, std::optional<qint64>(30));
        QVERIFY(!at60.urgent);
        QVERIFY(at59.code != at60.code);
        QCOMPARE(at60.code, a->codeAt(fromUnixSeconds(60)));
        QVERIFY(f.home->cardContent(0, fromUnixSeconds(55)).urgent);  // 5 s left
        QVERIFY(!f.home->cardContent(0, fromUnixSeconds(54)).urgent); // 6 s left
    }

    void selectionAndKeyboard() {
        for (const int width : {480, 1300}) {
            HomeFixture f;
            for (const char* l : {"a", "b", "c"})
                f.add(u"S"_s, QString::fromLatin1(l));
            f.open(width);
            QCOMPARE(f.home->isWide(), width >= 760);
            QVERIFY(f.home->cardContent(0, f.clock->current).selected);
            f.key(Qt::Key_Up); // stays at the first
            QCOMPARE(f.home->selectedIndex(), 0);
            f.key(Qt::Key_Down);
            f.key(Qt::Key_Right);
            QCOMPARE(f.home->selectedIndex(), 2); // one card at a time, also in the grid
            f.key(Qt::Key_Down);                  // stays at the last
            QCOMPARE(f.home->selectedIndex(), 2);
            f.key(Qt::Key_Left);
            QCOMPARE(f.home->selectedIndex(), 1);
            f.key(Qt::Key_Down, Qt::ShiftModifier); // modifiers are not ours
            f.key(Qt::Key_Down, Qt::ControlModifier);
            QCOMPARE(f.home->selectedIndex(), 1);
            f.key(Qt::Key_Enter, Qt::KeypadModifier);
            QTRY_COMPARE(f.clipboard->content,
                         std::optional(f.vault().accounts[1]->codeAt(f.clock->current)));
            QVERIFY(f.window.findChild<QFrame*>(u"snack"_s));
            QCOMPARE(f.window.findChild<QFrame*>(u"snack"_s)->findChild<QLabel*>()->text(),
                     u"Copied S code. The clipboard clears in 30 seconds."_s);
            // Typing in the search field moves nothing.
            auto* search = f.home->findChild<QLineEdit*>(u"searchField"_s);
            if (search->isVisible()) {
                QTest::keyClick(search, Qt::Key_Down);
                QCOMPARE(f.home->selectedIndex(), 1);
            }
        }
    }

    void aLoneAccountIsNeverSelectedButEnterCopies() {
        HomeFixture f;
        const auto a = f.add(u"Solo"_s, u"me"_s);
        f.open();
        QVERIFY(!f.home->cardContent(0, f.clock->current).selected);
        f.key(Qt::Key_Return);
        QTRY_COMPARE(f.clipboard->content, std::optional(a->codeAt(f.clock->current)));
    }

    // From the search field, Enter copies the card it found (the first of several) and Down goes on into the
    // cards. There the keyboard's card shows a ring, also a lone one reached by Tab; a click takes it away.
    void searchEnterCopiesAndDownEntersTheCardsWithTheirRing() {
        HomeFixture f;
        f.add(u"Shop"_s, u"alice"_s);
        const auto bank = f.add(u"Bank"_s, u"bob"_s);
        bank->secret = u"JBSWY3DPEHPK3PXP"_s; // another code than the others'
        f.add(u"Bank"_s, u"carol"_s);
        f.add(u"Mail"_s, u"dave"_s);
        f.open(480);
        auto* search = f.home->findChild<QLineEdit*>(u"searchField"_s);
        QVERIFY(search->isVisible());
        search->setFocus();
        QTest::keyClicks(search, u"bank"_s);
        QTest::keyClick(search, Qt::Key_Return);
        QTRY_COMPARE(f.clipboard->content, std::optional(bank->codeAt(f.clock->current)));
        QCOMPARE(QApplication::focusWidget(), search); // typing can go on
        const auto ring = [&](int row) { return f.home->cardContent(row, f.clock->current).focused; };
        QVERIFY(!ring(0));
        QTest::keyClick(search, Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), f.home->cardsView());
        QVERIFY(ring(0) && !ring(1));
        f.key(Qt::Key_Down);
        QCOMPARE(f.home->selectedIndex(), 1);
        QVERIFY(!ring(0) && ring(1));
        QTest::mouseClick(f.home->cardsView()->viewport(), Qt::LeftButton, {}, f.layoutOf(0).card.center());
        QVERIFY(!ring(0) && !ring(1));

        HomeFixture lone;
        lone.add(u"Solo"_s, u"me"_s);
        lone.open(480);
        lone.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&lone.window));
        QVERIFY(!lone.home->cardContent(0, lone.clock->current).focused);
        lone.home->findChild<QPushButton*>(u"fab"_s)->setFocus();
        lone.home->cardsView()->setFocus(Qt::TabFocusReason);
        QVERIFY(lone.home->cardContent(0, lone.clock->current).focused);
        QVERIFY(!lone.home->cardContent(0, lone.clock->current).selected); // still never drawn as selected
    }

    // The More menu opened from the keyboard lights its first entry; moving a card by the menu takes the
    // selection with it.
    void theKeyboardsMenuAndAMoveTakeTheSelectionAlong() {
        HomeFixture f;
        f.add(u"S"_s, u"a"_s);
        f.add(u"S"_s, u"b"_s);
        f.add(u"S"_s, u"c"_s);
        waitForTask(f.vault().save());
        f.open(1300);
        f.home->cardsView()->setFocus();
        f.key(Qt::Key_Down); // "b"
        QString lit;
        bool picked = false;
        QTimer::singleShot(100, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            lit = menu->activeAction() ? menu->activeAction()->text() : QString();
            QTest::keyClick(menu, Qt::Key_Down); // "Move earlier"
            QTest::keyClick(menu, Qt::Key_Return);
            picked = true;
        });
        f.key(Qt::Key_Menu);
        QVERIFY(picked);
        QCOMPARE(lit, u"Edit"_s);
        QTRY_COMPARE(f.savedLabels(), (QStringList{u"b"_s, u"a"_s, u"c"_s}));
        QCOMPARE(f.home->selectedIndex(), 0); // still on "b"
        QVERIFY(f.home->cardContent(0, f.clock->current).selected);
        waitForTask(HomeScreenTestPeer(f.home).shift(f.vault().accounts[0], +1));
        QCOMPARE(f.home->selectedIndex(), 1);
    }

    void menuEntries() {
        HomeFixture f;
        f.add(u"A"_s, u"a"_s);
        f.open(480);
        QCOMPARE(f.home->menuEntries(), (QStringList{u"edit"_s, u"delete"_s}));
        f.home->resize(1300, 720);
        QCOMPARE(f.home->menuEntries(), (QStringList{u"edit"_s, u"earlier"_s, u"later"_s, u"delete"_s}));
        f.home->setQuery(u" "_s);
        QCOMPARE(f.home->menuEntries(), (QStringList{u"edit"_s, u"delete"_s}));
        QVERIFY(!f.home->cardsView()->dragReorder());
    }

    void movingByMenuAndByDragging() {
        HomeFixture f;
        const auto a = f.add(u"S"_s, u"a"_s), b = f.add(u"S"_s, u"b"_s), c = f.add(u"S"_s, u"c"_s);
        waitForTask(f.vault().save());
        f.open(1300);
        const int savesBefore = f.host.storage->reads;
        waitForTask(HomeScreenTestPeer(f.home).shift(a, -1)); // first, earlier: nothing
        waitForTask(HomeScreenTestPeer(f.home).shift(c, +1)); // last, later: nothing
        QCOMPARE(f.host.storage->reads, savesBefore);         // and nothing saved
        waitForTask(HomeScreenTestPeer(f.home).shift(a, +1));
        QCOMPARE(f.savedLabels(), (QStringList{u"b"_s, u"a"_s, u"c"_s}));

        // Narrow, empty query: a drop moves the row through the model, and the order is saved.
        f.home->resize(480, 720);
        QVERIFY(f.home->cardsView()->dragReorder());
        QVERIFY(f.home->cardsView()->model()->moveRows({}, 0, 1, {}, 3)); // "b" to the end
        QTRY_COMPARE(f.savedLabels(), (QStringList{u"a"_s, u"c"_s, u"b"_s}));
        Q_UNUSED(b);
    }

    // The user presses on a card, drags it and lets go: the card lands there and the new order is saved;
    // what was dragged is not copied. A short move is still a click; with a search, nothing drags.
    void dragToReorder_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("onto"); // the card the mouse is let go over, in its lower half
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("first below the third")
            << 0 << 2 << QStringList{u"b"_s, u"c"_s, u"a"_s, u"d"_s, u"e"_s};
        QTest::newRow("last above the second")
            << 4 << 0 << QStringList{u"a"_s, u"e"_s, u"b"_s, u"c"_s, u"d"_s};
        QTest::newRow("onto itself") << 1 << 1 << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
    }
    void dragToReorder() {
        QFETCH(int, from);
        QFETCH(int, onto);
        QFETCH(QStringList, saved);
        HomeFixture f;
        for (const char* l : {"a", "b", "c", "d", "e"})
            f.add(u"S"_s, QString::fromLatin1(l));
        waitForTask(f.vault().save());
        f.open(480);
        CardsView* view = f.home->cardsView();
        QWidget* port = view->viewport();
        view->scrollTo(view->model()->index(from, 0));
        const QPoint start = f.layoutOf(from).title.center();
        QTest::mousePress(port, Qt::LeftButton, {}, start);
        QTest::mouseMove(port, start + QPoint(0, 3)); // not far enough yet
        QVERIFY(!view->dragging());
        // Over the target card, in small steps as a hand would (the list scrolls along near the edges).
        QPoint at = start;
        for (int i = 0; i < 200 && !(view->visualRect(view->model()->index(onto, 0)).contains(at) &&
                                     at.y() > view->visualRect(view->model()->index(onto, 0)).center().y());
             ++i) {
            const QRect target = view->visualRect(view->model()->index(onto, 0));
            const int goal = std::clamp(target.center().y() + 20, 8, port->height() - 8);
            at.setY(at.y() + std::clamp(goal - at.y(), -40, 40));
            QTest::mouseMove(port, at);
            QVERIFY(view->dragging());
        }
        QTest::mouseRelease(port, Qt::LeftButton, {}, at);
        QVERIFY(!view->dragging());
        if (onto != from)
            QTRY_COMPARE(f.savedLabels(), saved);
        QCOMPARE(f.visibleLabels(), saved);
        QVERIFY(!f.clipboard->content); // a drop is not a click
        QCOMPARE(f.savedLabels(), saved);

        // A press and a small wobble is a click: it copies, and moves nothing.
        const QPoint card = f.layoutOf(0).title.center();
        QTest::mousePress(port, Qt::LeftButton, {}, card);
        QTest::mouseMove(port, card + QPoint(1, 1));
        QTest::mouseRelease(port, Qt::LeftButton, {}, card + QPoint(1, 1));
        QTRY_VERIFY(f.clipboard->content);

        // With a search, the list doesn't reorder.
        f.home->setQuery(u"S"_s);
        QTest::mousePress(port, Qt::LeftButton, {}, f.layoutOf(0).title.center());
        QTest::mouseMove(port, f.layoutOf(1).title.center() + QPoint(0, 20));
        QVERIFY(!view->dragging());
        QTest::mouseRelease(port, Qt::LeftButton, {}, f.layoutOf(1).title.center() + QPoint(0, 20));
        QCOMPARE(f.savedLabels(), saved);
    }

    // The whole code shows at every window width, in both layouts, for 6, 7 and 8 digits, with the seconds
    // and ring or "Next" beside it: the text, measured with the font the card is painted with, stays
    // inside the code's place, which stays inside the card and clear of its neighbours; and the card
    // stays inside the view.
    void codesAlwaysFit_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("digits");
        for (const int width : {360, 480, 600, 760, 820, 1100, 1270, 1600})
            for (const int digits : {6, 7, 8})
                QTest::addRow("%d px, %d digits", width, digits) << width << digits;
    }
    void codesAlwaysFit() {
        QFETCH(int, width);
        QFETCH(int, digits);
        HomeFixture f;
        f.add(u"GitHub"_s, u"alice@example.com"_s, OtpType::totp, {u"github.com"_s})->digits = digits;
        f.add(u"Bank"_s, u"bob"_s, OtpType::hotp)->digits = digits;
        const auto longPeriod = f.add(u"Slow"_s, QString());
        longPeriod->digits = digits;
        longPeriod->period = 86400; // the widest seconds text there can be
        f.clock->current = fromUnixSeconds(3600);
        f.open(width);
        QCOMPARE(f.home->isWide(), width >= 760);
        const QRect port = f.home->cardsView()->viewport()->rect();
        if (f.home->isWide()) {
            // No column is wasted: a card goes to the next row only when there was no room for it.
            int onFirstRow = 1;
            while (onFirstRow < 3 && f.layoutOf(onFirstRow).card.top() == f.layoutOf(0).card.top())
                ++onFirstRow;
            if (onFirstRow < 3) {
                const int free = port.right() - f.layoutOf(onFirstRow - 1).card.right();
                QVERIFY2(free < f.layoutOf(0).card.width() + 14, qPrintable(QString::number(free)));
            }
        }
        for (int row = 0; row < 3; ++row) {
            const CardContent c = f.home->cardContent(row, f.home->frameTime());
            const CardLayout l = f.layoutOf(row);
            QCOMPARE(c.code.size(), digits);
            QCOMPARE(l.codeText, groupCode(c.code));
            const QFontMetrics fm(l.codeFont);
            const QRect text = fm.boundingRect(l.code, Qt::AlignVCenter | Qt::AlignLeft, l.codeText);
            const QRect ink = fm.boundingRect(l.codeText).translated(l.code.left(), text.top() + fm.ascent());
            QVERIFY2(l.code.contains(text) && l.code.contains(ink),
                     qPrintable(u"%1 in %2"_s.arg(fm.horizontalAdvance(l.codeText)).arg(l.code.width())));
            QVERIFY(fm.horizontalAdvance(l.codeText) <= l.code.width());
            QVERIFY(l.card.adjusted(1, 1, -1, -1).contains(l.code));
            QVERIFY(!l.code.intersects(c.counterBased ? l.next : l.seconds));
            QVERIFY(!l.code.intersects(l.ring) || c.counterBased);
            QVERIFY(l.card.contains(c.counterBased ? l.next : l.ring));
            QVERIFY(l.codeFont.pixelSize() >= 12); // smaller, but still a code to read
            QVERIFY2(port.left() <= l.card.left() && l.card.right() <= port.right(),
                     qPrintable(
                         u"card %1..%2, view %3"_s.arg(l.card.left()).arg(l.card.right()).arg(port.right())));
        }
    }

    // In the grid the kind line reads in full beside a website pill; the pill is cut first, and where not
    // even a few letters of it would fit, it is left out rather than cutting the kind line.
    void kindLineBeforeThePill() {
        HomeFixture f;
        f.add(u"GitHub"_s, u"alice"_s, OtpType::totp, {u"accounts.very-long-website-name.example.com"_s});
        f.add(u"Bank"_s, u"bob"_s, OtpType::totp, {u"bank.com"_s});
        f.open(1270);
        QVERIFY(f.home->isWide());
        for (int row = 0; row < 2; ++row) {
            const CardLayout l = f.layoutOf(row);
            QCOMPARE(l.kindText, u"TOTP · 6 DIGITS · 30S"_s);
            QVERIFY(CapsText::width(l.kindText) <= l.kind.width());
            QVERIFY(l.kind.right() < l.pill.left() && l.pill.right() < l.more.left());
        }
        // The long website is the one cut; the short one keeps its natural width.
        QVERIFY(f.layoutOf(0).pill.width() <
                Pill::widthFor(u"accounts.very-long-website-name.example.com"_s, 170));
        QCOMPARE(f.layoutOf(1).pill.width(), Pill::widthFor(u"bank.com"_s, 170));

        // Cards too narrow for both: a shorter pill, then none; the kind line stays whole while it fits.
        const CardContent c = f.home->cardContent(0, f.home->frameTime());
        const CardLayout some(QRect(0, 0, 300, 184), c);
        QVERIFY(some.pill.width() >= 72 && some.kindText == u"TOTP · 6 DIGITS · 30S"_s);
        QVERIFY(some.kind.right() < some.pill.left());
        const CardLayout none(QRect(0, 0, 250, 184), c);
        QVERIFY(none.pill.isEmpty());
        QCOMPARE(none.kindText, u"TOTP · 6 DIGITS · 30S"_s);
        const CardLayout tiny(QRect(0, 0, 160, 184), c);
        QVERIFY(tiny.pill.isEmpty() && tiny.kindText.endsWith(u'…'));
        // A cut pill keeps a few letters or goes; one that fits whole may be narrower.
        for (int width = 200; width <= 420; width += 2) {
            const CardLayout l(QRect(0, 0, width, 184), c);
            QVERIFY2(l.pill.isEmpty() || l.pill.width() >= 72, qPrintable(QString::number(width)));
        }
    }

    // The narrow list scrolls on past its last card, far enough that the floating button sits below it.
    void theFloatingButtonNeverCoversTheLastCard() {
        for (const int count : {2, 8}) {
            HomeFixture f;
            for (int i = 0; i < count; ++i)
                f.add(u"S"_s, QString::number(i), i % 2 ? OtpType::hotp : OtpType::totp);
            f.open(480);
            CardsView* view = f.home->cardsView();
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
            const QRect last = view->visualRect(view->model()->index(count - 1, 0));
            auto* fab = f.home->findChild<QPushButton*>(u"fab"_s);
            QVERIFY(fab->isVisible());
            const QRect fabInView(view->viewport()->mapFrom(f.home, fab->geometry().topLeft()), fab->size());
            QVERIFY2(!fabInView.intersects(last), qPrintable(u"%1 accounts"_s.arg(count)));
            QVERIFY(view->viewport()->height() - last.bottom() >= 96 || count == 2);

            // Nor a card the arrow keys bring into view, going down the list and back up.
            view->verticalScrollBar()->setValue(0);
            view->setFocus();
            for (const int key : {Qt::Key_Down, Qt::Key_Up})
                for (int i = 0; i < count; ++i) {
                    f.key(key);
                    QCoreApplication::processEvents();
                    const QRect card = view->visualRect(view->model()->index(f.home->selectedIndex(), 0));
                    QVERIFY2(!fabInView.intersects(card) && view->viewport()->rect().contains(card),
                             qPrintable(u"%1 accounts, card %2"_s.arg(count).arg(f.home->selectedIndex())));
                }
        }
    }

    // The narrow list's room as the window shows it: 16 px on either side, 4 above the first card, 12
    // between cards, and below the last one its 12 and the 96 kept clear of the floating button.
    void narrowListSpacing() {
        applyTheme(resolveTheme(u"dark"_s, true)); // the themed scroll bar
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        HomeFixture f;
        for (int i = 0; i < 6; ++i)
            f.add(u"S"_s, QString::number(i));
        f.open(480);
        CardsView* view = f.home->cardsView();
        const auto inHome = [&](int row) {
            const QRect r = view->visualRect(view->model()->index(row, 0));
            return QRect(view->viewport()->mapTo(f.home, r.topLeft()), r.size());
        };
        const QRect viewInHome(view->mapTo(f.home, QPoint(0, 0)), view->size());
        QCOMPARE(inHome(0).top() - viewInHome.top(), 4);
        QCOMPARE(inHome(0).left(), 16);
        QCOMPARE(f.home->width() - 1 - inHome(0).right(), 16); // a scroll bar takes the margin, not more
        QCOMPARE(inHome(1).top() - inHome(0).bottom() - 1, 12);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QCOMPARE(viewInHome.bottom() - inHome(5).bottom(), 12 + 96);
        // A click at the top of the first card lands on it.
        view->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        QCOMPARE(view->indexAt(view->viewport()->mapFrom(f.home, inHome(0).topLeft() + QPoint(20, 1))).row(),
                 0);
    }

    // A snack message never covers the floating button, nor the control that has the keyboard with its
    // focus ring; it moves out of the way when the keyboard comes to a control under it.
    void snackMessagesKeepClearOfTheKeyboardAndTheFloatingButton() {
        HomeFixture f;
        for (int i = 0; i < 6; ++i)
            f.add(u"S"_s, QString::number(i));
        f.open(480);
        auto* fab = f.home->findChild<QPushButton*>(u"fab"_s);
        const auto inWindow = [&](const QWidget* w) {
            return QRect(w->mapTo(&f.window, QPoint(0, 0)), w->size());
        };
        const int ring = FocusRing::kGap + FocusRing::kWidth;
        const auto snack = [&] { return f.window.findChild<QFrame*>(u"snack"_s); };

        // The cards have the keyboard: the snack sits at the bottom, above the floating button.
        f.home->cardsView()->setFocus();
        showSnack(&f.window, u"Copied S code. The clipboard clears in 30 seconds."_s);
        QVERIFY(snack()->isVisible());
        QVERIFY(!snack()->geometry().intersects(inWindow(fab).adjusted(-ring, -ring, ring, ring)));
        QVERIFY(snack()->geometry().bottom() < inWindow(fab).top());

        // A control under where the snack would sit takes the keyboard: the snack rises above it.
        auto* low = new QPushButton(u"Low"_s, &f.window);
        low->setGeometry(40, f.window.height() - 60, 120, 36);
        low->show();
        low->setFocus();
        QTRY_VERIFY(!snack()->geometry().intersects(inWindow(low).adjusted(-ring, -ring, ring, ring)));
        QVERIFY(snack()->geometry().top() >= 16);

        // A snack shown while such a control has the keyboard starts clear of it.
        showSnack(&f.window, u"Again."_s);
        QCoreApplication::processEvents();
        for (QFrame* s : f.window.findChildren<QFrame*>(u"snack"_s))
            if (s->isVisible() && !s->findChild<QLabel*>()->text().startsWith(u"Copied"_s))
                QVERIFY(!s->geometry().intersects(inWindow(low).adjusted(-ring, -ring, ring, ring)));
    }

    // One notch of a mouse wheel moves the cards by half a card, in both layouts; a touchpad's own
    // distances are taken as they come.
    // In the wide layout a snack message stays above the footer's hints; a card selected in the narrow list
    // stays in sight when the window widens.
    void wideLayoutKeepsTheFooterAndTheSelectionInSight() {
        HomeFixture f;
        for (int i = 0; i < 12; ++i)
            f.add(u"S"_s, QString::number(i));
        f.open(480);
        f.home->cardsView()->setFocus();
        for (int i = 0; i < 11; ++i)
            f.key(Qt::Key_Down);
        QCOMPARE(f.home->selectedIndex(), 11);
        f.window.resize(1000, 720);
        f.home->resize(1000, 720);
        QVERIFY(f.home->isWide());
        const auto inSight = [&] {
            const QRect card = f.home->cardsView()->visualRect(f.home->cardsView()->model()->index(11, 0));
            return f.home->cardsView()->viewport()->rect().contains(card);
        };
        QTRY_VERIFY(inSight());

        auto* footer = f.home->findChild<QLabel*>(u"footer"_s);
        QVERIFY(footer->isVisible());
        showSnack(&f.window, u"Copied S code. The clipboard clears in 30 seconds."_s);
        auto* snack = f.window.findChild<QFrame*>(u"snack"_s);
        QVERIFY(!snack->geometry().intersects(QRect(footer->mapTo(&f.window, QPoint(0, 0)), footer->size())));
    }

    // A screen reader finds a name for every control, in both layouts, the search field's icon included.
    void everyControlHasAName() {
        for (const int width : {480, 1300}) {
            HomeFixture f;
            for (int i = 0; i < 5; ++i)
                f.add(u"S"_s, QString::number(i));
            f.open(width);
            f.home->setQuery(u"S"_s); // the clear button shows too
            QCOMPARE(unnamedControls(f.home), QStringList());
        }
    }

    void aWheelNotchScrollsLessThanACard() {
        for (const int width : {480, 1000}) {
            HomeFixture f;
            for (int i = 0; i < 30; ++i)
                f.add(u"S"_s, QString::number(i));
            f.open(width);
            QWidget* port = f.home->cardsView()->viewport();
            QScrollBar* bar = f.home->cardsView()->verticalScrollBar();
            const auto wheel = [&](QPoint pixels, QPoint angle) {
                QWheelEvent e(QPointF(100, 100), port->mapToGlobal(QPointF(100, 100)), pixels, angle,
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(port, &e);
            };
            wheel({}, {0, -120});
            const int notch = bar->value();
            QVERIFY2(notch > 40 && notch <= kCardHeight, qPrintable(QString::number(notch)));
            for (int i = 0; i < 8; ++i)
                wheel({}, {0, -15}); // a fine-grained wheel: eight eighths are one notch
            QCOMPARE(bar->value(), 2 * notch);
            wheel({0, 30}, {0, 120});
            QCOMPARE(bar->value(), 2 * notch - 30);
        }
    }

    // The keyboard: Tab goes from the search field to the cards and on to adding, with the gear after;
    // "More" answers Menu and Shift+F10 and says "More" under the mouse; after a dialog closes, the
    // cards have the keyboard again and the arrows work.
    void keyboardReachesEverything() {
        HomeFixture f;
        for (const char* l : {"a", "b", "c", "d"})
            f.add(u"S"_s, QString::fromLatin1(l));
        f.open(480);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        CardsView* view = f.home->cardsView();
        QTRY_COMPARE(QApplication::focusWidget(), view);
        auto* search = f.home->findChild<QLineEdit*>(u"searchField"_s);
        QVERIFY(search->isVisible());
        search->setFocus(Qt::TabFocusReason);
        const auto tab = [](bool back = false) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                            back ? Qt::ShiftModifier : Qt::NoModifier);
            return QApplication::focusWidget();
        };
        QCOMPARE(tab(), view);
        QCOMPARE(tab()->objectName(), u"fab"_s);
        QCOMPARE(tab()->objectName(), u"settingsButton"_s);
        view->setFocus();
        QCOMPARE(tab(true), search);

        // Wide: search, cards, "Add", then the sidebar.
        f.home->resize(1200, 720);
        QCOMPARE(QApplication::focusWidget(), search); // moving the field kept the keyboard in it
        QCOMPARE(tab(), view);
        QCOMPARE(tab()->objectName(), u"addButton"_s);
        // "Accounts" is the screen already shown: the keyboard passes it by.
        QCOMPARE(tab()->objectName(), u"sideAdd"_s);
        QCOMPARE(tab()->objectName(), u"sideSettings"_s);
        search->setFocus(Qt::MouseFocusReason);
        f.home->resize(480, 720);
        QCOMPARE(QApplication::focusWidget(), search); // and moving it back too

        // "More" from the keyboard, on the selected card.
        view->setFocus();
        f.key(Qt::Key_Down);
        for (const auto& [key, mods] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                        std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
            QStringList shown;
            bool insideTheWindow = false;
            QTimer::singleShot(0, [&] {
                if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                    for (QAction* a : menu->actions())
                        shown << a->text();
                    insideTheWindow =
                        QRect(f.window.mapToGlobal(QPoint(0, 0)), f.window.size()).contains(menu->geometry());
                    menu->close();
                }
            });
            f.key(key, mods);
            QCOMPARE(shown, (QStringList{u"Edit"_s, u"Delete"_s}));
            QVERIFY(insideTheWindow);
        }

        // The tooltip over "More".
        const CardLayout l = f.layoutOf(0);
        QHelpEvent help(QEvent::ToolTip, l.more.center(), view->viewport()->mapToGlobal(l.more.center()));
        QCoreApplication::sendEvent(view->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), u"More"_s);
        QToolTip::hideText();

        // Dialogs give the keyboard back to the cards, however they close.
        f.window.activateWindow(); // the menus and the tooltip took it
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        for (const char* entry : {"delete", "edit"}) {
            view->setFocus();
            HomeScreenTestPeer(f.home).runMenuEntry(1, QString::fromLatin1(entry));
            QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != view);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_COMPARE(QApplication::focusWidget(), view);
            const int before = f.home->selectedIndex();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QCOMPARE(f.home->selectedIndex(), before + 1);
        }
        QCOMPARE(f.vault().accounts.size(), 4);
    }

    // The small capitals of labels and cards' kind lines are drawn at 10.5 px: their ink is wider than the
    // same text at 10 px and narrower than at 11, so the half pixel is not rounded away.
    void capsTextIsTenAndAHalfPixels() {
        const QString text = u"TOTP · 6 DIGITS · 30S"_s;
        const auto inkWidth = [&](const std::function<void(QPainter&, const QRectF&)>& draw) {
            QImage image(400, 40, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setPen(Qt::black);
            draw(p, QRectF(10, 0, 380, 40));
            p.end();
            int left = image.width(), right = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < 160) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            return right - left;
        };
        const auto plain = [&](int px) {
            return inkWidth([&](QPainter& p, const QRectF& r) {
                QFont f = CapsText::doubleSizeFont();
                f.setPixelSize(px);
                f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
                p.setFont(f);
                p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
            });
        };
        const int caps = inkWidth([&](QPainter& p, const QRectF& r) { CapsText::draw(p, r, text); });
        QVERIFY2(plain(10) < caps && caps < plain(11),
                 qPrintable(u"%1 < %2 < %3"_s.arg(plain(10)).arg(caps).arg(plain(11))));
        QVERIFY(std::abs(CapsText::width(text) - caps) <= 3); // what the layout counts with is what shows
        CapsLabel label(u"Security"_s);
        QCOMPARE(label.text(), u"SECURITY"_s);
        QCOMPARE(label.sizeHint().width(), int(std::ceil(CapsText::width(u"SECURITY"_s))));
    }

    // Each sidebar item as drawn: the icon, then 12 px of nothing, then the label.
    void sidebarItemsKeepTheirIconApart() {
        applyTheme(resolveTheme(u"dark"_s, true));
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        HomeFixture f;
        f.open(1000);
        auto* sidebar = f.home->findChild<QWidget*>(u"sidebar"_s);
        const QImage shot = sidebar->grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        for (const char* name : {"sideAccounts", "sideAdd", "sideSettings"}) {
            auto* item = f.home->findChild<QPushButton*>(QString::fromLatin1(name));
            const QRect r(QPoint(item->mapTo(sidebar, QPoint(0, 0)) * dpr), item->size() * dpr);
            const QColor fill = shot.pixelColor(r.left() + 4, r.center().y());
            const auto ink = [&](int x) {
                for (int y = r.top() + 4; y < r.bottom() - 3; ++y) {
                    const QColor c = shot.pixelColor(x, y);
                    if (std::max({std::abs(c.red() - fill.red()), std::abs(c.green() - fill.green()),
                                  std::abs(c.blue() - fill.blue())}) > 40)
                        return true;
                }
                return false;
            };
            int first = -1, last = -1, widestGap = 0, gap = 0;
            for (int x = r.left() + 3; x < r.right() - 2; ++x) {
                if (!ink(x)) {
                    ++gap;
                    continue;
                }
                if (first < 0)
                    first = x;
                else
                    widestGap = std::max(widestGap, gap);
                last = x;
                gap = 0;
            }
            QVERIFY2(first >= 0 && last > first, name);
            // The icon's own artwork stops short of its 20 px box, so the blank can be a little wider.
            QVERIFY2(widestGap >= 12 * dpr && widestGap <= 18 * dpr,
                     qPrintable(u"%1: %2 px"_s.arg(QString::fromLatin1(name)).arg(widestGap)));
        }
    }

    // Bringing the window back from the task bar leaves the keyboard where it was: typing in the search
    // field goes on there.
    // The lock can take the screen away while its "More" menu is open: nothing is touched afterwards.
    void screenGoneWhileItsMenuIsOpen() {
        HomeFixture f;
        f.add(u"Shop"_s, u"alice"_s);
        f.add(u"Bank"_s, u"bob"_s);
        f.open();
        bool menuWasOpen = false;
        QTimer::singleShot(0, [&] {
            menuWasOpen = qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr;
            delete f.home;
            f.home = nullptr;
        });
        HomeScreen* home = f.home;
        HomeScreenTestPeer(home).showMenu(0, f.window.mapToGlobal(QPoint(20, 20)));
        QVERIFY(menuWasOpen);
        QVERIFY(!f.window.findChild<QMenu*>());
        QCOMPARE(f.savedLabels(), QStringList());
    }

    void restoringTheWindowKeepsTheSearchFocused() {
        HomeFixture f;
        for (const char* l : {"a", "b", "c", "d"})
            f.add(u"S"_s, QString::fromLatin1(l));
        f.open(480);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        auto* search = f.home->findChild<QLineEdit*>(u"searchField"_s);
        search->setFocus(Qt::MouseFocusReason);
        f.window.showMinimized();
        QTRY_VERIFY(f.window.isMinimized());
        f.window.showNormal();
        QTRY_VERIFY(!f.window.isMinimized());
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QCOMPARE(QApplication::focusWidget(), search);
    }

    // The narrow search field has its icon and lines up with the cards.
    void narrowSearchField() {
        HomeFixture f;
        for (const char* l : {"a", "b", "c", "d"})
            f.add(u"S"_s, QString::fromLatin1(l));
        f.open(480);
        auto* search = f.home->findChild<QLineEdit*>(u"searchField"_s);
        QVERIFY(search->isVisible());
        QCOMPARE(search->actions().size(), 2); // the search icon, then the clear button
        QVERIFY(!search->actions().first()->icon().isNull());
        const QRect inHome(search->mapTo(f.home, QPoint(0, 0)), search->size());
        const QRect card(f.home->cardsView()->viewport()->mapTo(f.home, f.layoutOf(0).card.topLeft()),
                         f.layoutOf(0).card.size());
        QCOMPARE(inHome.left(), card.left());
        QCOMPARE(f.home->width() - 1 - inHome.right(), 16);
        QVERIFY(inHome.bottom() < card.top());
    }

    // With three accounts or fewer the narrow layout has no search field, but never while a search still
    // filters the cards: one typed before a delete, or in the wide layout, stays in sight until cleared.
    void aSearchThatFiltersStaysInSight() {
        HomeFixture f;
        for (const char* l : {"alice", "bob", "carol", "dave"})
            f.add(u"S"_s, QString::fromLatin1(l));
        f.open(480);
        auto* search = f.home->findChild<QLineEdit*>(u"searchField"_s);
        search->setText(u"a"_s);
        f.vault().accounts.removeLast(); // dave, as a delete or the browser would
        f.home->refresh();
        QCOMPARE(f.visibleLabels(), (QStringList{u"alice"_s, u"carol"_s}));
        QVERIFY(search->isVisible());
        search->clear();
        QVERIFY(!search->isVisible());
        QCOMPARE(f.visibleLabels().size(), 3);

        f.home->resize(1200, 720);
        search->setText(u"bob"_s);
        f.home->resize(480, 720);
        QVERIFY(search->isVisible());
        QCOMPARE(f.visibleLabels(), QStringList{u"bob"_s});

        // With nothing typed the field goes, and the keyboard with it: it comes to the cards, not to a field
        // that isn't there.
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        search->clear();
        f.home->resize(1200, 720);
        search->setFocus(Qt::MouseFocusReason);
        QCOMPARE(QApplication::focusWidget(), search);
        f.home->resize(480, 720);
        QVERIFY(!search->isVisible());
        QCOMPARE(QApplication::focusWidget(), f.home->cardsView());
    }

    // The clear button shows only while there is text; a click empties the field and shows every card again,
    // and the keyboard stays in the field.
    void searchClearButton() {
        HomeFixture f;
        for (const char* l : {"alice", "bob", "carol", "dave"})
            f.add(u"S"_s, QString::fromLatin1(l));
        f.open(480);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        auto* search = f.home->findChild<QLineEdit*>(u"searchField"_s);
        auto* clear = search->findChild<QAction*>(u"searchClear"_s);
        QVERIFY(clear && !clear->isVisible());
        QToolButton* button = nullptr;
        for (auto* b : search->findChildren<QToolButton*>())
            if (b->defaultAction() == clear)
                button = b;
        QVERIFY(button);
        QCOMPARE(button->accessibleName().isEmpty() ? button->text() : button->accessibleName(),
                 u"Clear search"_s);
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);

        search->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(search, u"bo"_s);
        QCOMPARE(f.visibleLabels(), QStringList{u"bob"_s});
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(search->text(), QString());
        QCOMPARE(f.visibleLabels(), (QStringList{u"alice"_s, u"bob"_s, u"carol"_s, u"dave"_s}));
        QVERIFY(!clear->isVisible());
        QCOMPARE(QApplication::focusWidget(), search);

        // Escape does the same from the keyboard, and Undo brings the text back; with nothing typed it
        // leaves the field as it is.
        QTest::keyClicks(search, u"car"_s);
        QTest::keyClick(search, Qt::Key_Escape);
        QCOMPARE(search->text(), QString());
        QCOMPARE(f.visibleLabels().size(), 4);
        QTest::keyClick(search, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(search->text(), u"car"_s);
        QCOMPARE(f.visibleLabels(), QStringList{u"carol"_s});
        QVERIFY(clear->isVisible());
        search->clear();
        QTest::keyClick(search, Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), search);
    }

    void nextAdvancesTheCounter() {
        HomeFixture f;
        const auto h = f.add(u"Bank"_s, u"me"_s, OtpType::hotp);
        h->counter = 4;
        f.open();
        waitForTask(HomeScreenTestPeer(f.home).nextHotp(h));
        QCOMPARE(h->counter, 5);
        QCOMPARE(f.home->cardContent(0, f.clock->current).kindLine, u"HOTP · 6 digits · #5"_s);
        QCOMPARE(f.home->cardContent(0, f.clock->current).code, h->codeAt(f.clock->current));
        auto v = openVault(f.host.storage, f.host.dir.path());
        waitForTask(v->load());
        QCOMPARE(v->accounts[0]->counter, 5);
    }

    // Through a screen reader each card is a list item named by its account, with its code and the time
    // left as its description and the card's own actions: Press copies as a click does, ShowMenu opens
    // "More" as the keyboard does, and "Next code" on a counter-based card gives its next code. A card
    // follows its account while searches, additions and deletions change the list.
    void screenReaderCards() {
        HomeFixture f;
        const auto totp = f.add(u"GitHub"_s, u"alice"_s);
        const auto hotp = f.add(u"Bank"_s, QString(), OtpType::hotp);
        hotp->counter = 4;
        waitForTask(f.vault().save());
        f.clock->current = fromUnixSeconds(1'700'000'009); // the last second of a 30-second step
        f.open();

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.home->cardsView());
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 2);
        QAccessibleInterface* github = list->child(0);
        QAccessibleInterface* bank = list->child(1);
        QCOMPARE(github->role(), QAccessible::ListItem);
        QCOMPARE(github->parent(), list);
        QCOMPARE(list->indexOfChild(bank), 1);
        QCOMPARE(github->text(QAccessible::Name), u"GitHub, alice"_s);
        QCOMPARE(github->text(QAccessible::Description),
                 u"Code "_s + spokenCode(totp->codeAt(f.clock->current)) + u", 1 second left"_s);
        QCOMPARE(bank->text(QAccessible::Name), u"Bank"_s);
        QCOMPARE(bank->text(QAccessible::Description),
                 u"Code "_s + spokenCode(hotp->codeAt(f.clock->current)) + u", counter-based"_s);
        f.clock->current = fromUnixSeconds(1'700'000'010);
        f.home->tick();
        QCOMPARE(github->text(QAccessible::Description),
                 u"Code "_s + spokenCode(totp->codeAt(f.clock->current)) + u", 30 seconds left"_s);
        const QWidget* viewport = f.home->cardsView()->viewport();
        QCOMPARE(bank->rect(),
                 QRect(viewport->mapToGlobal(f.layoutOf(1).card.topLeft()), f.layoutOf(1).card.size()));
        QCOMPARE(list->childAt(bank->rect().center().x(), bank->rect().center().y()), bank);

        const QString press = QAccessibleActionInterface::pressAction();
        const QString showMenu = QAccessibleActionInterface::showMenuAction();
        QCOMPARE(github->actionInterface()->actionNames(), (QStringList{press, showMenu}));
        QCOMPARE(bank->actionInterface()->actionNames(), (QStringList{press, showMenu, u"Next code"_s}));

        // Press copies as a click does: the card is selected, and a counter-based card spends no counter.
        bank->actionInterface()->doAction(press);
        QTRY_COMPARE(f.clipboard->content, std::optional(hotp->codeAt(f.clock->current)));
        QTRY_COMPARE(newestSnack(f.window), u"Copied Bank code. The clipboard clears in 30 seconds."_s);
        QCOMPARE(hotp->counter, 4);
        QCOMPARE(f.home->selectedIndex(), 1);
        QVERIFY(bank->state().selected && !github->state().selected);
        github->actionInterface()->doAction(press);
        QTRY_COMPARE(f.clipboard->content, std::optional(totp->codeAt(f.clock->current)));
        QTRY_COMPARE(newestSnack(f.window), u"Copied GitHub code. The clipboard clears in 30 seconds."_s);

        // ShowMenu answers at once and then opens the card's menu with its first entry lit; dismissing it
        // does nothing.
        QString lit;
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->activeAction())
                return;
            lit = menu->activeAction()->text();
            watch.stop();
            menu->close();
        });
        watch.start();
        bank->actionInterface()->doAction(showMenu);
        QVERIFY(lit.isEmpty()); // the tool has its answer before the menu's own event loop runs
        QTRY_COMPARE(lit, u"Edit"_s);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(f.vault().accounts.size(), 2);

        // "Next code" advances the counter once and saves it; the card then tells the new code.
        bank->actionInterface()->doAction(u"Next code"_s);
        QCOMPARE(hotp->counter, 5);
        QTRY_COMPARE(bank->text(QAccessible::Description),
                     u"Code "_s + spokenCode(hotp->codeAt(f.clock->current)) + u", counter-based"_s);
        github->actionInterface()->doAction(u"Next code"_s); // not a counter-based card: nothing
        QCOMPARE(totp->counter, 0);
        auto v = openVault(f.host.storage, f.host.dir.path());
        waitForTask(v->load());
        QCOMPARE(v->accounts[1]->counter, 5);

        // The children follow the search, an addition and a deletion; a card stays its account's.
        f.home->setQuery(u"bank"_s);
        QCOMPARE(list->childCount(), 1);
        QCOMPARE(list->child(0), bank);
        QCOMPARE(list->indexOfChild(bank), 0);
        f.home->setQuery(QString());
        QCOMPARE(list->childCount(), 2);
        QCOMPARE(list->child(1), bank);
        f.add(u"Mail"_s, u"carol"_s);
        f.home->refresh();
        QCOMPARE(list->childCount(), 3);
        QCOMPARE(list->child(2)->text(QAccessible::Name), u"Mail, carol"_s);
        f.vault().accounts.removeFirst();
        f.home->refresh();
        QCOMPARE(list->childCount(), 2);
        QCOMPARE(list->child(0), bank);
        QCOMPARE(list->child(1)->text(QAccessible::Name), u"Mail, carol"_s);
    }

    void deleteDialog() {
        HomeFixture f;
        f.add(u"A"_s, u"a"_s);
        f.add(u"B"_s, u"b"_s);
        const auto last = f.add(u"C"_s, u"c"_s);
        f.open();
        f.key(Qt::Key_Down);
        f.key(Qt::Key_Down);
        QCOMPARE(f.home->selectedIndex(), 2);
        for (const char* how : {"cancelButton", "barrier", "deleteButton"}) {
            auto running = HomeScreenTestPeer(f.home).remove(last);
            OverlayDialog* dialog = nullptr; // the open one, not one that is on its way out
            for (OverlayDialog* d : f.window.findChildren<OverlayDialog*>(u"deleteDialog"_s))
                if (d->isVisible())
                    dialog = d;
            QVERIFY(dialog);
            QCOMPARE(dialog->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Delete C?"_s);
            if (qstrcmp(how, "barrier") == 0)
                QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
            else
                dialog->findChild<QPushButton*>(QString::fromLatin1(how))->click();
            waitForTask(std::move(running));
            QCOMPARE(f.vault().accounts.size(), qstrcmp(how, "deleteButton") == 0 ? 2 : 3);
        }
        QCOMPARE(f.home->selectedIndex(), 1); // limited to the new last card
        QCOMPARE(f.savedLabels(), (QStringList{u"a"_s, u"b"_s}));
    }

    // The user deletes, advances or moves a card while the secure storage or the accounts folder has
    // stopped working: the save fails, the user is told why in a snack message, and the cards show what
    // the vault holds in memory (the change stands and goes out with the next save that works).
    void flowsWithFailingStorageKeepTheChangeFlagged_data() {
        QTest::addColumn<QString>("breaks");
        QTest::addColumn<QString>("flow");
        for (const char* breaks : {"storage", "folder"})
            for (const char* flow : {"delete", "next", "later"})
                QTest::addRow("%s, %s", breaks, flow)
                    << QString::fromLatin1(breaks) << QString::fromLatin1(flow);
    }
    void flowsWithFailingStorageKeepTheChangeFlagged() {
        QFETCH(QString, breaks);
        QFETCH(QString, flow);
        HomeFixture f;
        f.add(u"A"_s, u"a"_s, OtpType::hotp);
        f.add(u"B"_s, u"b"_s);
        waitForTask(f.vault().save());
        f.open(1300);
        if (breaks == u"storage")
            f.host.storage->failWrites = f.host.storage->failReads = true;
        else
            f.host.scratch.breakFolder();

        if (flow == u"next") {
            QTest::mouseClick(f.home->cardsView()->viewport(), Qt::LeftButton, {},
                              f.layoutOf(0).next.center());
        } else {
            HomeScreenTestPeer(f.home).runMenuEntry(0, flow);
            if (flow == u"delete") {
                auto* dialog = f.window.findChild<OverlayDialog*>(u"deleteDialog"_s);
                QVERIFY(dialog);
                dialog->findChild<QPushButton*>(u"deleteButton"_s)->click();
            }
        }
        // Kept and flagged, not thrown: the program's notice tells the user.
        QTRY_VERIFY(f.vault().hasUnsavedChanges());
        QVERIFY(QTest::qWaitFor([] { return runningFlows() == 0; }));

        // The screen shows the vault as it is in memory.
        const QStringList shown = f.visibleLabels();
        QCOMPARE(f.home->cardsView()->model()->rowCount(), shown.size());
        if (flow == u"delete")
            QCOMPARE(shown, QStringList{u"b"_s});
        else if (flow == u"later")
            QCOMPARE(shown, (QStringList{u"b"_s, u"a"_s}));
        else
            QCOMPARE(f.home->cardContent(0, f.clock->current).kindLine, u"HOTP · 6 digits · #1"_s);

        // Once storage works again, the next save carries the change.
        if (breaks == u"storage")
            f.host.storage->failWrites = f.host.storage->failReads = false;
        else
            f.host.scratch.restoreFolder();
        QCOMPARE(f.savedLabels(), (QStringList{u"a"_s, u"b"_s}));
        waitForTask(f.vault().save());
        QCOMPARE(f.savedLabels(), shown);
    }
};

QTEST_MAIN(TestHome)
#include "test_home.moc"
