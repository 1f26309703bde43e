#pragma once

#include "calendar/civil_time.h"

#include <QDate>
#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <QTime>

#include <compare>
#include <limits>

// A reading of the local wall clock to the second, as the seconds of civil_time.h count it:
// when an alarm rings or its event begins, as the calendar says it. A number, so that the
// reader makes no text for every alarm of a large file and the alarm clock compares plain
// integers; the 14 digits yyyymmddhhmmss are made only where the program writes them (the
// alarm list, the snooze file). Readings order as their 14 digits do: as the moments, except
// in the hour a clock set back runs twice, where one reading names two moments. Not a
// QDateTime, which would look up the zone for every alarm the reader keeps, and which has no
// moment at all for a reading in the hour a clock set forward skips: the digits the program
// has always compared order such a reading like any other, and so does this.
//
// The null reading is no time at all: an event whose start is not known, or a reading outside
// the years 0001-9999, which 14 digits cannot write. It orders before every other reading and
// its text is empty, as the empty text it stands for did.
class LocalWallTime
{
public:
    constexpr LocalWallTime() = default;

    // The reading of these seconds; the null reading outside the years 0001-9999.
    static constexpr LocalWallTime fromSecs(qint64 secs)
    {
        return civil::isWritable(secs) ? LocalWallTime(secs) : LocalWallTime();
    }
    // The reading a moment's own date and time show (in its own zone or offset, as its
    // toString() would write them); the null reading for an invalid moment.
    static LocalWallTime of(const QDateTime &moment)
    {
        if (!moment.isValid())
            return {};
        const QDate date = moment.date();
        const QTime time = moment.time();
        return fromSecs(civil::secsOf(date.year(), date.month(), date.day(), time.hour(),
                                      time.minute(), time.second()));
    }
    // Exactly 14 digits yyyymmddhhmmss naming a date and a time of day; anything else is the
    // null reading.
    static LocalWallTime fromText(QStringView text)
    {
        if (text.size() != 14)
            return {};
        int pairs[7]; // century, year, month, day, hour, minute, second
        for (int i = 0; i < 7; ++i) {
            const char16_t tens = text[2 * i].unicode();
            const char16_t ones = text[2 * i + 1].unicode();
            if (tens < u'0' || tens > u'9' || ones < u'0' || ones > u'9')
                return {};
            pairs[i] = (tens - u'0') * 10 + (ones - u'0');
        }
        const int year = pairs[0] * 100 + pairs[1];
        if (!civil::isValidDate(year, pairs[2], pairs[3]) || pairs[4] > 23 || pairs[5] > 59
            || pairs[6] > 59)
            return {};
        return fromSecs(civil::secsOf(year, pairs[2], pairs[3], pairs[4], pairs[5], pairs[6]));
    }

    constexpr bool isNull() const { return m_secs == kNull; }
    // The seconds of civil_time.h; the lowest value for the null reading.
    constexpr qint64 secs() const { return m_secs; }

    // The moment of this reading in the system's time zone, as QDateTime::fromString() reads
    // its 14 digits: invalid for the null reading and for one the zone skips (the hour a clock
    // set forward leaves out).
    QDateTime toDateTime() const
    {
        if (isNull())
            return {};
        const civil::Date date = civil::civilFromDays(civil::daysOf(m_secs));
        const qint64 secsOfDay = civil::secsOfDay(m_secs);
        return QDateTime(
            QDate(int(date.year), date.month, date.day),
            QTime(int(secsOfDay / 3600), int(secsOfDay / 60 % 60), int(secsOfDay % 60)));
    }
    // The 14 digits into out; false, writing nothing, for the null reading.
    bool writeText(char16_t *out) const { return civil::writeStamp(m_secs, out); }
    // The 14 digits; a null string for the null reading.
    QString toText() const { return civil::stamp(m_secs); }

    friend constexpr auto operator<=>(const LocalWallTime &, const LocalWallTime &) = default;
    friend size_t qHash(const LocalWallTime &time, size_t seed = 0) noexcept
    {
        return qHash(time.m_secs, seed);
    }

private:
    static constexpr qint64 kNull = std::numeric_limits<qint64>::min();
    static_assert(!civil::isWritable(kNull));

    constexpr explicit LocalWallTime(qint64 secs) : m_secs(secs) {}

    qint64 m_secs = kNull;
};
