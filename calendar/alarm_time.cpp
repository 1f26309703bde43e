#include "alarm_time.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace alarmtime {
namespace {

constexpr qint64 kSecsPerDay = 86400;
constexpr qsizetype kDigits = 14;
constexpr qint64 kJulianDayOfEpoch = 2440588; // 1970-01-01

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar (as QDate counts), and
// back; written out, since a load does this for every alarm.
constexpr qint64 daysFromCivil(qint64 year, int month, int day)
{
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct Civil
{
    qint64 year;
    int month;
    int day;
};

constexpr Civil civilFromDays(qint64 days)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {yearOfEra + era * 400 + (month <= 2), month, day};
}

static_assert(daysFromCivil(1970, 1, 1) == 0 && daysFromCivil(2004, 11, 3) == 12725);
static_assert(civilFromDays(12725).year == 2004 && civilFromDays(12725).month == 11
              && civilFromDays(12725).day == 3);

constexpr bool isValidDate(qint64 year, int month, int day)
{
    constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return day <= kLengths[month - 1] + (month == 2 && leap);
}

// A local wall-clock moment. Arithmetic on it is plain calendar arithmetic: minutes, hours,
// days, months and years roll over, and no daylight-saving change is applied. Working on
// days and seconds directly also keeps a load free of one time-zone lookup per alarm.
struct WallTime
{
    qint64 days = 0; // since 1970-01-01
    qint64 secs = 0; // since the start of the day, 0 to 86399

    WallTime plusDays(qint64 n) const { return {days + n, secs}; }
    WallTime plusSecs(qint64 delta) const
    {
        const qint64 total = secs + delta;
        const qint64 wholeDays =
            total >= 0 ? total / kSecsPerDay : -((-total + kSecsPerDay - 1) / kSecsPerDay);
        return {days + wholeDays, total - wholeDays * kSecsPerDay};
    }
};

// The 14 digits into p; false for a year outside 0001-9999.
bool writeDigits(const WallTime &t, char16_t *p)
{
    // Far outside the years that can be written; also keeps civilFromDays within range.
    if (t.days < -800000 || t.days > 3000000)
        return false;
    const Civil date = civilFromDays(t.days);
    if (date.year < 1 || date.year > 9999)
        return false;
    const auto pair = [&p](qint64 value) {
        *p++ = char16_t(u'0' + value / 10);
        *p++ = char16_t(u'0' + value % 10);
    };
    pair(date.year / 100);
    pair(date.year % 100);
    pair(date.month);
    pair(date.day);
    pair(t.secs / 3600);
    pair(t.secs / 60 % 60);
    pair(t.secs % 60);
    return true;
}

// The 14 digits; a null QString for a year outside 0001-9999.
QString format(const WallTime &t)
{
    char16_t digits[kDigits];
    if (!writeDigits(t, digits))
        return {};
    return QString(reinterpret_cast<const QChar *>(digits), kDigits);
}

// The ASCII digits text[from .. from + count) as a number, or -1.
int digitsAt(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text.utf16()[i];
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

WallTime utcToLocal(const WallTime &utc)
{
    const QDateTime local =
        QDateTime(QDate::fromJulianDay(utc.days + kJulianDayOfEpoch),
                  QTime::fromMSecsSinceStartOfDay(int(utc.secs * 1000)), Qt::UTC)
            .toLocalTime();
    return {local.date().toJulianDay() - kJulianDayOfEpoch,
            local.time().msecsSinceStartOfDay() / 1000};
}

// Year in characters 1-4, month 5-6, day 7-8, hour 10-11, minute 12-13, second 14-15;
// character 9 is not looked at. A "Z" in character 16 makes it a UTC moment, turned into
// local time. Whatever follows is not used.
std::optional<WallTime> readMoment(QStringView value)
{
    if (value.size() < 15)
        return std::nullopt;
    const int year = digitsAt(value, 0, 4), month = digitsAt(value, 4, 2),
              day = digitsAt(value, 6, 2), hour = digitsAt(value, 9, 2),
              minute = digitsAt(value, 11, 2), second = digitsAt(value, 13, 2);
    if (!isValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return std::nullopt;
    const WallTime t{daysFromCivil(year, month, day), hour * 3600 + minute * 60 + second};
    if (value.size() >= 16 && value[15] == u'Z')
        return utcToLocal(t);
    return t;
}

// An absolute trigger: exactly yyyymmddThhmmss, with an optional trailing Z.
std::optional<WallTime> readDateTime(QStringView value)
{
    const bool utc = value.size() == 16 && value[15] == u'Z';
    if ((value.size() != 15 && !utc) || value[8] != u'T')
        return std::nullopt;
    return readMoment(value);
}

// A whole number: an optional sign and decimal digits, within 32 bits.
std::optional<qint32> wholeNumber(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > qint64(1) << 31)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

struct Duration
{
    qint64 days = 0; // weeks and days, applied as calendar days
    qint64 secs = 0; // hours, minutes and seconds
};

// An iCalendar duration: ["+" / "-"] "P" then n"W", or n"D" with an optional time part, or a
// time part alone: "T" followed by n"H", n"M" and n"S" in that order, at least one of them.
std::optional<Duration> readDuration(QStringView text)
{
    qsizetype i = 0;
    const auto take = [&](char16_t c) {
        if (i < text.size() && text[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    // Up to nine digits followed by the unit; nothing is taken when they are not there.
    const auto amount = [&](char16_t unit, qint64 *out) {
        qsizetype j = i;
        qint64 value = 0;
        while (j < text.size() && j - i < 9 && text[j] >= u'0' && text[j] <= u'9')
            value = value * 10 + (text[j++].unicode() - u'0');
        if (j == i || j == text.size() || text[j] != unit)
            return false;
        i = j + 1;
        *out = value;
        return true;
    };

    const qint64 sign = take(u'-') ? -1 : 1;
    if (sign > 0)
        take(u'+');
    if (!take(u'P'))
        return std::nullopt;
    Duration d;
    qint64 n = 0;
    if (amount(u'W', &n)) {
        d.days = 7 * n;
    } else {
        const bool hasDays = amount(u'D', &n);
        if (hasDays)
            d.days = n;
        if (take(u'T')) {
            bool any = false;
            for (const auto &[unit, secs] : {std::pair{u'H', 3600}, {u'M', 60}, {u'S', 1}}) {
                if (amount(unit, &n)) {
                    d.secs += n * secs;
                    any = true;
                }
            }
            if (!any)
                return std::nullopt;
        } else if (!hasDays) {
            return std::nullopt;
        }
    }
    if (i != text.size())
        return std::nullopt;
    d.days *= sign;
    d.secs *= sign;
    return d;
}

// Written out: they run once or twice for every alarm of a load.
bool has(QStringView line, char16_t c)
{
    return std::find(line.utf16(), line.utf16() + line.size(), c) != line.utf16() + line.size();
}

bool startsWith(QStringView line, QStringView start)
{
    return line.size() >= start.size()
           && std::equal(start.utf16(), start.utf16() + start.size(), line.utf16());
}

constexpr QStringView kEnd(u"END");
constexpr QStringView kValueStart(u" :");
constexpr QStringView kBeforeStart(u" :-P");

// The line from character n (counted from 1); empty when the line is shorter.
QStringView fromChar(QStringView line, qsizetype n)
{
    return n - 1 <= line.size() ? line.sliced(n - 1) : QStringView();
}

std::optional<WallTime> momentOf(const Inputs &in)
{
    const QStringView line = in.triggerLine;
    const QStringView triggerValue = has(line, u'T') ? fromChar(line, 6) : fromChar(line, 5);
    if (triggerValue.isEmpty())
        return std::nullopt;
    const QStringView baseValue = in.relatedValue == kEnd ? in.endValue : in.startValue;

    if (startsWith(line, kBeforeStart)) {
        const QChar unit = triggerValue.back();
        if (const std::optional<qint32> n = wholeNumber(triggerValue.chopped(1))) {
            const std::optional<WallTime> base = readMoment(baseValue);
            if (!base)
                return std::nullopt;
            switch (unit.unicode()) {
            case u'M':
                return base->plusSecs(-qint64(*n) * 60);
            case u'D':
                return base->plusDays(-qint64(*n));
            case u'H':
                return base->plusSecs(-qint64(*n) * 3600);
            default:
                return std::nullopt;
            }
        }
    }

    if (!startsWith(line, kValueStart))
        return std::nullopt;
    const QStringView value = line.sliced(2);
    if (in.triggerIsDateTime) {
        return readDateTime(value);
    }
    const std::optional<Duration> duration = readDuration(value);
    const std::optional<WallTime> base = duration ? readMoment(baseValue) : std::nullopt;
    if (!base)
        return std::nullopt;
    return base->plusDays(duration->days).plusSecs(duration->secs);
}

} // namespace

QString compute(const Inputs &in)
{
    const std::optional<WallTime> moment = momentOf(in);
    return moment ? format(*moment) : QString();
}

bool computeDigits(const Inputs &in, char16_t *out)
{
    const std::optional<WallTime> moment = momentOf(in);
    return moment && writeDigits(*moment, out);
}

QString presentText(const QDateTime &keepFrom)
{
    if (!keepFrom.isValid())
        return QString();
    const QDateTime local = keepFrom.toLocalTime();
    return format({local.date().toJulianDay() - kJulianDayOfEpoch,
                   local.time().msecsSinceStartOfDay() / 1000});
}

} // namespace alarmtime
