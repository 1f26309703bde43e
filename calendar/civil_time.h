#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Moments and wall-clock readings as whole seconds counted from 1970-01-01 00:00:00 of some
// clock: of UTC for a moment, of a zone's wall clock for a reading of that zone. The reader
// does its arithmetic on these rather than on QDateTime, which would look up a zone for every
// value of a large file.
namespace civil {

constexpr qint64 kSecsPerDay = 86400;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back.
constexpr qint64 daysFromCivil(qint64 year, int month, int day)
{
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct Date
{
    qint64 year;
    int month;
    int day;
};

constexpr Date civilFromDays(qint64 days)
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

constexpr bool isValidDate(qint64 year, int month, int day)
{
    constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return day <= kLengths[month - 1] + (month == 2 && leap);
}

constexpr qint64 floorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

constexpr qint64 daysOf(qint64 secs) { return floorDiv(secs, kSecsPerDay); }
constexpr qint64 secsOfDay(qint64 secs) { return secs - daysOf(secs) * kSecsPerDay; }

constexpr qint64 secsOf(qint64 year, int month, int day, int hour = 0, int minute = 0,
                        int second = 0)
{
    return daysFromCivil(year, month, day) * kSecsPerDay + hour * 3600 + minute * 60 + second;
}

// The years a stamp can be written for; beyond them a value is no moment the reader keeps.
constexpr qint64 kFirstSecs = secsOf(1, 1, 1);
constexpr qint64 kEndSecs = secsOf(10000, 1, 1);
constexpr bool isWritable(qint64 secs) { return secs >= kFirstSecs && secs < kEndSecs; }

static_assert(daysFromCivil(1970, 1, 1) == 0 && daysFromCivil(2004, 11, 3) == 12725);
static_assert(civilFromDays(12725).year == 2004 && civilFromDays(12725).month == 11
              && civilFromDays(12725).day == 3);

// The reading as the 14 digits yyyymmddhhmmss into out; false outside the years 0001-9999.
inline bool writeStamp(qint64 secs, char16_t *out)
{
    if (!isWritable(secs))
        return false;
    const Date date = civilFromDays(daysOf(secs));
    const qint64 s = secsOfDay(secs);
    const auto pair = [&out](qint64 value) {
        *out++ = char16_t(u'0' + value / 10);
        *out++ = char16_t(u'0' + value % 10);
    };
    pair(date.year / 100);
    pair(date.year % 100);
    pair(date.month);
    pair(date.day);
    pair(s / 3600);
    pair(s / 60 % 60);
    pair(s % 60);
    return true;
}

// The same as a QString; null outside the years 0001-9999.
inline QString stamp(qint64 secs)
{
    char16_t digits[14];
    if (!writeStamp(secs, digits))
        return {};
    return QString(reinterpret_cast<const QChar *>(digits), 14);
}

} // namespace civil
