#include "calendar/recurrence.h"

#include "calendar/civil_time.h"
#include "calendar/time_zones.h"

#include <QList>

#include <algorithm>
#include <bitset>
#include <climits>
#include <iterator>
#include <libical/ical.h>
#include <optional>

namespace {

// However the rule reads, no expansion walks further than this many of libical's steps.
constexpr int kMostSteps = 200000;

// libical tests a contracting part (BYMONTH of a DAILY rule, say) against one candidate after
// another inside a single icalrecur_iterator_next, and stops only at the year 2582:
// "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30" spends minutes in one call. The parts that hold for
// a whole period of the rule (BYMONTH for each day of a DAILY rule, BYHOUR for each hour of
// an HOURLY one, BYMONTH for each month of a MONTHLY one) are therefore taken out of the
// rule and tested here, where every step is counted. As they hold for the whole period,
// testing them afterwards picks the same occurrences.
struct PeriodFilter
{
    std::bitset<13> months;
    std::bitset<32> monthDays;
    std::bitset<32> monthDaysFromEnd; // -1 is the last day
    std::bitset<367> yearDays;
    std::bitset<367> yearDaysFromEnd;
    std::bitset<7> weekdays; // 0 is Sunday
    std::bitset<24> hours;
    std::bitset<60> minutes;
    std::bitset<61> seconds;

    bool matches(qint64 wall) const;
};

int daysInMonth(qint64 year, int month)
{
    const qint64 first = civil::daysFromCivil(year, month, 1);
    return int((month == 12 ? civil::daysFromCivil(year + 1, 1, 1)
                            : civil::daysFromCivil(year, month + 1, 1))
               - first);
}

bool PeriodFilter::matches(qint64 wall) const
{
    const qint64 days = civil::daysOf(wall);
    const civil::Date date = civil::civilFromDays(days);
    if (months.any() && !months[size_t(date.month)])
        return false;
    if (monthDays.any() || monthDaysFromEnd.any()) {
        const int fromEnd = daysInMonth(date.year, date.month) + 1 - date.day;
        if (!monthDays[size_t(date.day)] && !monthDaysFromEnd[size_t(fromEnd)])
            return false;
    }
    if (yearDays.any() || yearDaysFromEnd.any()) {
        const qint64 newYear = civil::daysFromCivil(date.year, 1, 1);
        const int dayOfYear = int(days - newYear) + 1;
        const int length = int(civil::daysFromCivil(date.year + 1, 1, 1) - newYear);
        if (!yearDays[size_t(dayOfYear)] && !yearDaysFromEnd[size_t(length + 1 - dayOfYear)])
            return false;
    }
    // 1970-01-01 was a Thursday.
    if (weekdays.any() && !weekdays[size_t(((days % 7) + 11) % 7)])
        return false;
    const qint64 ofDay = civil::secsOfDay(wall);
    if (hours.any() && !hours[size_t(ofDay / 3600)])
        return false;
    if (minutes.any() && !minutes[size_t(ofDay / 60 % 60)])
        return false;
    return !seconds.any() || seconds[size_t(ofDay % 60)];
}

// Moves a BY list of the rule into bits, the negative values into fromEnd. Values libical
// let through are within the bitsets.
template<size_t Bits, size_t Size>
void take(short (&list)[Size], std::bitset<Bits> &bits, std::bitset<Bits> *fromEnd = nullptr)
{
    for (size_t i = 0; i < Size && list[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        const int value = list[i];
        if (value >= 0 && size_t(value) < Bits)
            bits.set(size_t(value));
        else if (value < 0 && fromEnd && size_t(-value) < Bits)
            fromEnd->set(size_t(-value));
    }
    list[0] = ICAL_RECURRENCE_ARRAY_MAX;
}

bool hasList(const short *list) { return list[0] != ICAL_RECURRENCE_ARRAY_MAX; }

// Takes the parts that hold for a whole period of the rule's frequency out of the rule.
// False when BYDAY carries a number where only MONTHLY and YEARLY rules allow one.
bool takePeriodParts(icalrecurrencetype &rule, PeriodFilter &filter)
{
    const icalrecurrencetype_frequency freq = rule.freq;
    if (freq == ICAL_MONTHLY_RECURRENCE) {
        take(rule.by_month, filter.months);
        return true;
    }
    if (freq > ICAL_DAILY_RECURRENCE)
        return true;
    for (size_t i = 0; i < std::size(rule.by_day) && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX;
         ++i) {
        if (icalrecurrencetype_day_position(rule.by_day[i]) != 0)
            return false;
        // libical counts Sunday as 1.
        filter.weekdays.set(size_t(icalrecurrencetype_day_day_of_week(rule.by_day[i]) - 1) % 7);
    }
    rule.by_day[0] = ICAL_RECURRENCE_ARRAY_MAX;
    take(rule.by_month, filter.months);
    take(rule.by_month_day, filter.monthDays, &filter.monthDaysFromEnd);
    if (freq == ICAL_DAILY_RECURRENCE)
        return true; // BYYEARDAY is not for DAILY rules: libical refuses it
    take(rule.by_year_day, filter.yearDays, &filter.yearDaysFromEnd);
    take(rule.by_hour, filter.hours);
    if (freq <= ICAL_MINUTELY_RECURRENCE)
        take(rule.by_minute, filter.minutes);
    if (freq == ICAL_SECONDLY_RECURRENCE)
        take(rule.by_second, filter.seconds);
    return true;
}

icaltimetype toIcal(qint64 wall, bool isDate)
{
    icaltimetype time = icaltime_null_time();
    const civil::Date date = civil::civilFromDays(civil::daysOf(wall));
    time.year = int(date.year);
    time.month = date.month;
    time.day = date.day;
    if (isDate) {
        time.is_date = 1;
    } else {
        const qint64 ofDay = civil::secsOfDay(wall);
        time.hour = int(ofDay / 3600);
        time.minute = int(ofDay / 60 % 60);
        time.second = int(ofDay % 60);
    }
    return time;
}

qint64 fromIcal(const icaltimetype &time)
{
    if (time.is_date)
        return civil::secsOf(time.year, time.month, time.day);
    return civil::secsOf(time.year, time.month, time.day, time.hour, time.minute, time.second);
}

// The length of one step of the rule's frequency, for those whose steps are all alike.
qint64 fixedPeriod(icalrecurrencetype_frequency freq)
{
    switch (freq) {
    case ICAL_SECONDLY_RECURRENCE:
        return 1;
    case ICAL_MINUTELY_RECURRENCE:
        return 60;
    case ICAL_HOURLY_RECURRENCE:
        return 3600;
    case ICAL_DAILY_RECURRENCE:
        return civil::kSecsPerDay;
    case ICAL_WEEKLY_RECURRENCE:
        return 7 * civil::kSecsPerDay;
    default:
        return 0;
    }
}

// libical keeps the RSCALE text of a rule it read for the caller to free.
struct RuleText
{
    explicit RuleText(const char *text) : rule(icalrecurrencetype_from_string(text)) {}
    ~RuleText() { icalmemory_free_buffer(rule.rscale); }
    RuleText(const RuleText &) = delete;
    RuleText &operator=(const RuleText &) = delete;

    icalrecurrencetype rule;
};

// libical says only that a rule is malformed; this finds the part it stumbles on.
QString whyUnreadable(const QByteArray &text)
{
    bool hasFreq = false, hasCount = false, hasUntil = false;
    for (const QByteArray &part : text.split(';')) {
        if (part.isEmpty())
            continue;
        const qsizetype equals = part.indexOf('=');
        const QByteArray name = part.left(equals).toUpper();
        const QString shown = QString::fromUtf8(part.left(40));
        if (equals <= 0)
            return QStringLiteral("cannot read \"%1\"").arg(shown);
        if (name == "FREQ") {
            hasFreq = true;
            if (icalrecur_string_to_freq(part.mid(equals + 1).constData()) == ICAL_NO_RECURRENCE)
                return QStringLiteral("unknown frequency in %1").arg(shown);
            continue;
        }
        hasCount = hasCount || name == "COUNT";
        hasUntil = hasUntil || name == "UNTIL";
        const RuleText alone(QByteArray("FREQ=YEARLY;" + part).constData());
        if (alone.rule.freq == ICAL_NO_RECURRENCE)
            return QStringLiteral("cannot read %1").arg(shown);
    }
    if (!hasFreq)
        return QStringLiteral("no FREQ");
    if (hasCount && hasUntil)
        return QStringLiteral("both COUNT and UNTIL");
    return QStringLiteral("cannot read the rule");
}

// libical keeps INTERVAL in a short and silently wraps a larger one (70000 becomes 4464).
bool intervalFits(const QByteArray &text)
{
    for (const QByteArray &part : text.split(';')) {
        if (part.size() > 9 && part.left(9).toUpper() == "INTERVAL=") {
            bool ok = false;
            const qlonglong interval = part.mid(9).toLongLong(&ok);
            if (!ok || interval > SHRT_MAX)
                return false;
        }
    }
    return true;
}

class RuleWalk
{
public:
    RuleWalk(const Recurrence &recurrence, qint64 from, qint64 to, Recurrence::Expansion &expansion)
        : m_recurrence(recurrence), m_from(from), m_to(to), m_expansion(expansion)
    {
        m_exdates = recurrence.exdates;
        std::sort(m_exdates.begin(), m_exdates.end());
        m_exdateDays = recurrence.exdateDays;
        std::sort(m_exdateDays.begin(), m_exdateDays.end());
    }

    bool excluded(qint64 wall) const
    {
        return std::binary_search(m_exdates.begin(), m_exdates.end(), wall)
               || std::binary_search(m_exdateDays.begin(), m_exdateDays.end(), civil::daysOf(wall));
    }

    // Keeps an occurrence that lies in the range; one after it shows the series goes on.
    void offer(qint64 wall)
    {
        if (wall < m_from || excluded(wall))
            return;
        if (wall > m_to)
            m_goesOn = true;
        else
            m_expansion.starts.push_back(wall);
    }

    // The occurrences of the rule; an error when it cannot be read.
    QString walkRule();

    bool goesOn() const { return m_goesOn; }

private:
    const Recurrence &m_recurrence;
    const qint64 m_from;
    const qint64 m_to;
    Recurrence::Expansion &m_expansion;
    std::vector<qint64> m_exdates;
    std::vector<qint64> m_exdateDays;
    bool m_goesOn = false;
};

QString RuleWalk::walkRule()
{
    const Recurrence &r = m_recurrence;
    if (!civil::isWritable(r.start))
        return QStringLiteral("the start is out of range");
    RuleText text(r.rule.constData());
    icalrecurrencetype &rule = text.rule;
    if (rule.freq == ICAL_NO_RECURRENCE)
        return whyUnreadable(r.rule);
    if (!intervalFits(r.rule))
        return QStringLiteral("INTERVAL is too large");
    if (rule.rscale && qstricmp(rule.rscale, "GREGORIAN") != 0)
        return QStringLiteral("calendar scale %1 is not read").arg(QString::fromUtf8(rule.rscale));
    // libical 3.0 applies BYSETPOS to MONTHLY and YEARLY rules only and silently ignores it
    // elsewhere; an error says so rather than alarms on every day of the set.
    if (rule.freq < ICAL_MONTHLY_RECURRENCE && hasList(rule.by_set_pos))
        return QStringLiteral("BYSETPOS is read only in MONTHLY and YEARLY rules");
    PeriodFilter filter;
    if (!takePeriodParts(rule, filter))
        return QStringLiteral("a numbered BYDAY needs a MONTHLY or YEARLY rule");

    // COUNT and UNTIL are kept here: COUNT because DTSTART counts as the first occurrence
    // even off the rule and the parts taken out above must count, UNTIL because libical
    // would compare one given in UTC with the wall clock.
    const int count = rule.count;
    rule.count = 0;
    std::optional<qint64> until;
    if (!icaltime_is_null_time(rule.until)) {
        if (rule.until.is_date)
            until = civil::secsOf(rule.until.year, rule.until.month, rule.until.day)
                    + (r.startIsDate ? 0 : civil::kSecsPerDay - 1);
        else if (icaltime_is_utc(rule.until))
            until = (r.zone ? *r.zone : TimeZones::local()).toWall(fromIcal(rule.until));
        else
            until = fromIcal(rule.until);
        rule.until = icaltime_null_time();
    }

    // Without COUNT the walk starts near the range, so that its cost does not grow with the
    // series' age. icalrecur_iterator_set_start gets the phase of an INTERVAL wrong for
    // rules finer than a day (HOURLY;INTERVAL=5 lands on other hours), so rules whose
    // periods are all alike start instead at the last whole period before the range: the
    // same series from there on. Months and years differ in length and use set_start.
    const qint64 from = std::clamp(m_from, civil::kFirstSecs, civil::kEndSecs);
    qint64 anchor = r.start;
    bool setStart = false;
    if (count == 0 && from > r.start) {
        const qint64 period = fixedPeriod(rule.freq) * rule.interval;
        if (period > 0 && (!r.startIsDate || period % civil::kSecsPerDay == 0))
            anchor = r.start + (from - r.start) / period * period;
        else if (period == 0)
            setStart = true;
    }
    icalrecur_iterator *iterator = icalrecur_iterator_new(rule, toIcal(anchor, r.startIsDate));
    if (!iterator)
        return QStringLiteral("the rule's parts do not fit together");
    if (setStart && !icalrecur_iterator_set_start(iterator, toIcal(from, r.startIsDate))) {
        icalrecur_iterator_free(iterator);
        return {};
    }

    int counted = 1; // DTSTART
    for (int step = 0;; ++step) {
        if (step == kMostSteps) {
            m_goesOn = true; // not known to have ended
            break;
        }
        const icaltimetype next = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(next))
            break;
        const qint64 wall = fromIcal(next);
        if (until && wall > *until)
            break;
        if (wall == r.start)
            continue;
        if (!filter.matches(wall)) {
            // Past the range nothing more is looked for: the filter may reject all that
            // follows (the 30th of February).
            if (wall > m_to) {
                m_goesOn = true;
                break;
            }
            continue;
        }
        if (count > 0 && ++counted > count)
            break;
        if (wall > m_to) {
            // An excluded occurrence after the range says nothing; the next may.
            if (excluded(wall))
                continue;
            m_goesOn = true;
            break;
        }
        offer(wall);
    }
    icalrecur_iterator_free(iterator);
    return {};
}

} // namespace

Recurrence::Expansion Recurrence::expand(qint64 from, qint64 to) const
{
    Expansion expansion;
    if (from > to)
        return expansion;
    RuleWalk walk(*this, from, to, expansion);
    walk.offer(start);
    for (const qint64 date : dates)
        walk.offer(date);
    if (!rule.isEmpty())
        expansion.error = walk.walkRule();
    std::sort(expansion.starts.begin(), expansion.starts.end());
    expansion.starts.erase(std::unique(expansion.starts.begin(), expansion.starts.end()),
                           expansion.starts.end());
    expansion.ended = expansion.starts.empty() && !walk.goesOn();
    return expansion;
}
