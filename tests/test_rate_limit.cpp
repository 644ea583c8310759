// The bridge's rate limits on their own, with time handed in: which requests pass, and which origins are
// remembered.

#include "bridge/rate_limit.h"

#include <QTest>

using namespace zendari;

using namespace Qt::StringLiterals;

namespace {

// Each data row spells out a sequence of requests as text; stepsOf turns it into origins and
// times, and admits feeds them in order to a fresh BridgeRateLimits, collecting one letter per
// answer. No real clock is read: every time is an offset from this fixed start, so window edges
// can be tested to the microsecond.
constexpr Timestamp kStart = fromUnixSeconds(1700000000);

enum class Limit { codes, pairings };

// "a@0 b@1000000": origin "https://a" at kStart, origin "https://b" one second later (microseconds).
struct Step {
    QString origin;
    Timestamp at;
};

QList<Step> stepsOf(const QString& text) {
    QList<Step> steps;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype at = word.indexOf(u'@');
        steps.append({u"chrome-extension://"_s + word.left(at),
                      kStart + std::chrono::microseconds(word.mid(at + 1).toLongLong())});
    }
    return steps;
}

} // namespace

// Lets QTest store Limit in a data column and QFETCH read it back; the macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(Limit)

class TestRateLimit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void admits_data() {
        QTest::addColumn<Limit>("limit");
        QTest::addColumn<QString>("steps");
        // One letter a step: y admitted, n refused.
        QTest::addColumn<QString>("admitted");
        // Origins the code limit remembers after the last step; -1 when the row doesn't look.
        QTest::addColumn<int>("remembered");

        QTest::newRow("five codes in one instant, then the sixth refused")
            << Limit::codes << u"a@0 a@0 a@0 a@0 a@0 a@0"_s << u"yyyyyn"_s << 1;
        QTest::newRow("a request exactly one second old still counts")
            << Limit::codes << u"a@0 a@0 a@0 a@0 a@0 a@1000000"_s << u"yyyyyn"_s << -1;
        QTest::newRow("one microsecond later it doesn't")
            << Limit::codes << u"a@0 a@0 a@0 a@0 a@0 a@1000001"_s << u"yyyyyy"_s << 1;
        // At 1000001 the first five have aged out, but the refusals are only 500001 microseconds
        // old: had they been recorded, they would fill the five and the y's after them would be
        // n's.
        QTest::newRow("a refused request is not recorded")
            << Limit::codes
            << u"a@0 a@0 a@0 a@0 a@0 a@500000 a@500000 a@500000 a@500000 a@500000 "
               u"a@1000001 a@1000001 a@1000001 a@1000001 a@1000001 a@1000001"_s
            << u"yyyyynnnnnyyyyyn"_s << 1;
        QTest::newRow("origins don't share their five")
            << Limit::codes << u"a@0 a@0 a@0 a@0 a@0 b@0 a@0"_s << u"yyyyyyn"_s << 2;
        // At 2000000 a and b are two seconds old and c is one and a half, so only d is left.
        QTest::newRow("origins whose requests aged out are forgotten")
            << Limit::codes << u"a@0 b@0 c@500000 d@2000000"_s << u"yyyy"_s << 1;
        QTest::newRow("the clock set back does not lock an origin out")
            << Limit::codes << u"a@0 a@0 a@0 a@0 a@0 a@-60000000 a@-60000000"_s << u"yyyyyyy"_s << 1;

        // At 60000002 the start at 2 is exactly a minute old and still counts, while those at 0
        // and 1 don't.
        QTest::newRow("three pairings per origin a minute")
            << Limit::pairings << u"a@0 a@1 a@2 a@3 a@60000002 a@60000003"_s << u"yyynyy"_s << -1;
        QTest::newRow("six origins a minute overall")
            << Limit::pairings << u"a@0 b@0 c@0 d@0 e@0 f@0 g@0 g@60000000 g@60000001"_s << u"yyyyyynny"_s
            << -1;
        // Two origins' three starts each leave the others theirs; a seventh origin waits for the minute.
        QTest::newRow("an origin's own starts don't use up the others'")
            << Limit::pairings
            << u"a@0 a@1 a@2 b@3 b@4 b@5 c@6 d@7 e@8 f@9 g@10 a@11 c@12 g@60000010"_s
            << u"yyyyyyyyyynnyy"_s << -1;
        QTest::newRow("pairings after the clock was set back")
            << Limit::pairings << u"a@0 a@0 a@0 a@-3600000000"_s << u"yyyy"_s << -1;
    }
    void admits() {
        QFETCH(Limit, limit);
        QFETCH(QString, steps);
        QFETCH(QString, admitted);
        QFETCH(int, remembered);
        BridgeRateLimits limits;
        QString got;
        for (const Step& s : stepsOf(steps)) {
            const bool ok = limit == Limit::codes ? limits.admitCodeRequest(s.origin, s.at)
                                                  : limits.admitPairing(s.origin, s.at);
            got += ok ? u'y' : u'n';
        }
        // Comparing the whole string shows in a failure which step went differently.
        QCOMPARE(got, admitted);
        if (remembered >= 0)
            QCOMPARE(limits.rememberedOrigins(), remembered);
    }
};

QTEST_GUILESS_MAIN(TestRateLimit)
#include "test_rate_limit.moc"
