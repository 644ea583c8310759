#include "timestamp.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstdlib>

namespace zendari {

using namespace std::chrono;

Timestamp nowUtc() {
    return time_point_cast<microseconds>(system_clock::now());
}

void appendIso8601Utc(std::string& out, Timestamp t) {
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss time{t - day};
    const auto micros = time.subseconds().count();

    // Digits written by hand: this runs once per account on every vault save.
    char buf[40];
    char* p = buf;
    auto digits = [&p](long long v, int width) {
        for (int k = width - 1; k >= 0; --k, v /= 10)
            p[k] = char('0' + v % 10);
        p += width;
    };
    const int y = int(ymd.year());
    if (y >= 0 && y <= 9999) {
        digits(y, 4);
    } else {
        // Years outside 0..9999 take a sign and six digits, as ISO 8601's expanded form does.
        *p++ = y < 0 ? '-' : '+';
        digits(std::abs(y), 6);
    }
    *p++ = '-';
    digits(unsigned(ymd.month()), 2);
    *p++ = '-';
    digits(unsigned(ymd.day()), 2);
    *p++ = 'T';
    digits(time.hours().count(), 2);
    *p++ = ':';
    digits(time.minutes().count(), 2);
    *p++ = ':';
    digits(time.seconds().count(), 2);
    *p++ = '.';
    digits(micros / 1000, 3);
    if (micros % 1000 != 0)
        digits(micros % 1000, 3);
    *p++ = 'Z';
    out.append(buf, std::size_t(p - buf));
}

QString formatIso8601Utc(Timestamp t) {
    std::string out;
    appendIso8601Utc(out, t);
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

namespace {

// A small cursor over the text; every reader returns false without moving on a mismatch.
struct Cursor {
    QStringView s;
    qsizetype i = 0;

    bool atEnd() const { return i >= s.size(); }
    bool peekDigit() const { return !atEnd() && s[i] >= u'0' && s[i] <= u'9'; }
    bool take(char16_t c) {
        if (!atEnd() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool takeOneOf(std::u16string_view set, char16_t* which = nullptr) {
        if (!atEnd() && set.find(s[i].unicode()) != std::u16string_view::npos) {
            if (which)
                *which = s[i].unicode();
            ++i;
            return true;
        }
        return false;
    }
    // Exactly n digits.
    bool digits(int n, int& value) {
        if (i + n > s.size())
            return false;
        int v = 0;
        for (int k = 0; k < n; ++k) {
            const QChar c = s[i + k];
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c.unicode() - u'0');
        }
        value = v;
        i += n;
        return true;
    }
};

} // namespace

std::optional<Timestamp> parseIso8601(QStringView text) {
    Cursor c{text};

    // Year: optional sign and four to six digits.
    char16_t sign = u'+';
    c.takeOneOf(u"+-", &sign);
    const qsizetype yearStart = c.i;
    while (c.peekDigit() && c.i - yearStart < 6)
        ++c.i;
    const qsizetype yearLen = c.i - yearStart;
    // In the basic form "YYYYMMDD" the digits run on, so take the year as what leaves MMDD.
    qsizetype runEnd = c.i;
    while (runEnd < text.size() && text[runEnd].isDigit())
        ++runEnd;
    int year = 0, month = 0, day = 0;
    if (yearLen < 4)
        return std::nullopt;
    if (runEnd - yearStart >= 8) {
        // Basic form: YYYY[YY]MMDD.
        const qsizetype yl = runEnd - yearStart - 4;
        if (yl < 4 || yl > 6)
            return std::nullopt;
        c.i = yearStart;
        if (!c.digits(int(yl), year) || !c.digits(2, month) || !c.digits(2, day))
            return std::nullopt;
    } else {
        c.i = yearStart;
        if (!c.digits(int(yearLen), year) || !c.take(u'-') || !c.digits(2, month) || !c.take(u'-') ||
            !c.digits(2, day))
            return std::nullopt;
    }
    if (sign == u'-')
        year = -year;

    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                             std::chrono::day{unsigned(day)}};
    if (!ymd.ok())
        return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    std::int64_t micros = 0;
    bool hasZone = false;
    int offsetMinutes = 0;

    if (!c.atEnd()) {
        if (!c.takeOneOf(u"T ") || !c.digits(2, hour))
            return std::nullopt;
        // HH[[:]MM[[:]SS[(.|,)fraction]]]
        if (const bool colon = c.take(u':'); c.digits(2, minute)) {
            if (const bool colon2 = c.take(u':'); c.digits(2, second)) {
                if (c.takeOneOf(u".,")) {
                    if (!c.peekDigit())
                        return std::nullopt;
                    int n = 0;
                    for (; c.peekDigit(); ++n, ++c.i) {
                        // Digits past the microseconds are dropped.
                        if (n < 6)
                            micros = micros * 10 + (c.s[c.i].unicode() - u'0');
                    }
                    for (; n < 6; ++n)
                        micros *= 10;
                }
            } else if (colon2) {
                return std::nullopt;
            }
        } else if (colon) {
            return std::nullopt;
        }
        if (!c.atEnd()) {
            c.take(u' ');
            char16_t zoneSign = 0;
            if (c.takeOneOf(u"zZ")) {
                hasZone = true;
            } else if (c.takeOneOf(u"+-", &zoneSign)) {
                int oh = 0, om = 0;
                if (!c.digits(2, oh))
                    return std::nullopt;
                const bool colon = c.take(u':');
                if (!c.digits(2, om) && colon)
                    return std::nullopt;
                if (oh > 23 || om > 59)
                    return std::nullopt;
                offsetMinutes = (oh * 60 + om) * (zoneSign == u'-' ? -1 : 1);
                hasZone = true;
            } else {
                return std::nullopt;
            }
        }
        if (!c.atEnd())
            return std::nullopt;
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
    }

    const auto wall = sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second} + microseconds{micros};
    if (hasZone)
        return Timestamp{wall - minutes{offsetMinutes}};

    // Local time: let Qt apply the zone rules to the whole seconds, then add the fraction back.
    const QDateTime local(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    return Timestamp{seconds{local.toSecsSinceEpoch()} + microseconds{micros}};
}

} // namespace zendari
