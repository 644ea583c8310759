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

struct DateParts {
    int year = 0;
    int month = 0;
    int day = 0;
};

// [+-]YYYY[YY]-MM-DD, or the basic form [+-]YYYY[YY]MMDD; the values are not checked yet.
std::optional<DateParts> readDate(Cursor& c) {
    // Year: optional sign and four to six digits.
    char16_t sign = u'+';
    c.takeOneOf(u"+-", &sign);
    const qsizetype yearStart = c.i;
    while (c.peekDigit() && c.i - yearStart < 6)
        ++c.i;
    const qsizetype yearLen = c.i - yearStart;
    // In the basic form "YYYYMMDD" the digits run on, so take the year as what leaves MMDD.
    qsizetype runEnd = c.i;
    while (runEnd < c.s.size() && c.s[runEnd].isDigit())
        ++runEnd;
    DateParts d;
    if (yearLen < 4)
        return std::nullopt;
    if (runEnd - yearStart >= 8) {
        // Basic form: YYYY[YY]MMDD.
        const qsizetype yl = runEnd - yearStart - 4;
        if (yl < 4 || yl > 6)
            return std::nullopt;
        c.i = yearStart;
        if (!c.digits(int(yl), d.year) || !c.digits(2, d.month) || !c.digits(2, d.day))
            return std::nullopt;
    } else {
        c.i = yearStart;
        if (!c.digits(int(yearLen), d.year) || !c.take(u'-') || !c.digits(2, d.month) || !c.take(u'-') ||
            !c.digits(2, d.day))
            return std::nullopt;
    }
    if (sign == u'-')
        d.year = -d.year;
    return d;
}

struct TimeParts {
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::int64_t micros = 0;
};

// HH[[:]MM[[:]SS[(.|,)fraction]]]; the values are not checked yet.
bool readTime(Cursor& c, TimeParts& t) {
    if (!c.digits(2, t.hour))
        return false;
    if (const bool colon = c.take(u':'); c.digits(2, t.minute)) {
        if (const bool colon2 = c.take(u':'); c.digits(2, t.second)) {
            if (c.takeOneOf(u".,")) {
                if (!c.peekDigit())
                    return false;
                int n = 0;
                for (; c.peekDigit(); ++n, ++c.i) {
                    // Digits past the microseconds are dropped.
                    if (n < 6)
                        t.micros = t.micros * 10 + (c.s[c.i].unicode() - u'0');
                }
                for (; n < 6; ++n)
                    t.micros *= 10;
            }
        } else if (colon2) {
            return false;
        }
    } else if (colon) {
        return false;
    }
    return true;
}

// An optional space, then "Z" or an offset +HH[[:]MM] / -HH[[:]MM]: the offset in minutes east of UTC.
std::optional<int> readZone(Cursor& c) {
    c.take(u' ');
    char16_t zoneSign = 0;
    if (c.takeOneOf(u"zZ"))
        return 0;
    if (!c.takeOneOf(u"+-", &zoneSign))
        return std::nullopt;
    int oh = 0, om = 0;
    if (!c.digits(2, oh))
        return std::nullopt;
    const bool colon = c.take(u':');
    if (!c.digits(2, om) && colon)
        return std::nullopt;
    if (oh > 23 || om > 59)
        return std::nullopt;
    return (oh * 60 + om) * (zoneSign == u'-' ? -1 : 1);
}

} // namespace

std::optional<Timestamp> parseIso8601(QStringView text) {
    Cursor c{text};
    const std::optional<DateParts> date = readDate(c);
    if (!date)
        return std::nullopt;
    const year_month_day ymd{std::chrono::year{date->year}, std::chrono::month{unsigned(date->month)},
                             std::chrono::day{unsigned(date->day)}};
    if (!ymd.ok())
        return std::nullopt;

    TimeParts t;
    std::optional<int> offsetMinutes; // none: local time
    if (!c.atEnd()) {
        if (!c.takeOneOf(u"T ") || !readTime(c, t))
            return std::nullopt;
        if (!c.atEnd()) {
            offsetMinutes = readZone(c);
            if (!offsetMinutes)
                return std::nullopt;
        }
        if (!c.atEnd())
            return std::nullopt;
        if (t.hour > 23 || t.minute > 59 || t.second > 59)
            return std::nullopt;
    }

    const auto wall =
        sys_days{ymd} + hours{t.hour} + minutes{t.minute} + seconds{t.second} + microseconds{t.micros};
    if (offsetMinutes)
        return Timestamp{wall - minutes{*offsetMinutes}};

    // Local time: let Qt apply the zone rules to the whole seconds, then add the fraction back.
    const QDateTime local(QDate(date->year, date->month, date->day), QTime(t.hour, t.minute, t.second),
                          Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    return Timestamp{seconds{local.toSecsSinceEpoch()} + microseconds{t.micros}};
}

} // namespace zendari
