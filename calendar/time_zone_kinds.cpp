#include "calendar/time_zone_kinds.h"

#include "calendar/civil_time.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <libical/ical.h>

namespace {

// libical works a definition's changes out from its first year (Outlook writes 1601) up to
// the year asked, and works them all out again for every year past its last one (2582), so
// later years are read in an earlier year of the same 400-year cycle, over which yearly
// rules repeat to the weekday.
constexpr int kLastYearAsked = 2200;

// libical expands every change of a definition, one at a time, from its first year on; an
// observance that changes more than a few times a year (a fuzzed "FREQ=MINUTELY") would
// take minutes and gigabytes. Real zones change twice a year at most.
bool changesYearly(const icalrecurrencetype &rule, icaltimetype start)
{
    if (rule.freq != ICAL_YEARLY_RECURRENCE)
        return false;
    icalrecur_iterator *iterator = icalrecur_iterator_new(rule, start);
    if (!iterator)
        return false;
    constexpr int kMostInTwoYears = 4;
    int changes = 0;
    while (changes <= kMostInTwoYears) {
        const icaltimetype next = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(next) || next.year > start.year + 1)
            break;
        ++changes;
    }
    icalrecur_iterator_free(iterator);
    return changes <= kMostInTwoYears;
}

// At least one observance libical can use (without one every offset would read as 0), and no
// observance whose changes cannot be expanded in reasonable time.
bool usableDefinition(icalcomponent *vtimezone)
{
    bool anyObservance = false;
    for (icalcomponent *part = icalcomponent_get_first_component(vtimezone, ICAL_ANY_COMPONENT);
         part; part = icalcomponent_get_next_component(vtimezone, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(part);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT)
            continue;
        icalproperty *start = icalcomponent_get_first_property(part, ICAL_DTSTART_PROPERTY);
        if (!start || !icalcomponent_get_first_property(part, ICAL_TZOFFSETTO_PROPERTY))
            continue;
        const icaltimetype startTime = icalproperty_get_dtstart(start);
        if (icaltime_is_null_time(startTime))
            continue;
        for (icalproperty *rule = icalcomponent_get_first_property(part, ICAL_RRULE_PROPERTY); rule;
             rule = icalcomponent_get_next_property(part, ICAL_RRULE_PROPERTY)) {
            if (!changesYearly(icalproperty_get_rrule(rule), startTime))
                return false;
        }
        anyObservance = true;
    }
    return anyObservance;
}

} // namespace

int LocalRules::computeOffsetAtUtc(qint64 utc) const
{
    return QDateTime::fromSecsSinceEpoch(utc, Qt::LocalTime).offsetFromUtc();
}

LocalRules &localRules()
{
    static LocalRules rules;
    return rules;
}

int DatabaseRules::computeOffsetAtUtc(qint64 utc) const
{
    return m_zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, Qt::UTC));
}

namespace {

// Reads a definition anew: the zone, or null.
icaltimezone *readZone(const QByteArray &text, QString *tzid)
{
    icalcomponent *component = icalparser_parse_string(text.constData());
    if (!component)
        return nullptr;
    icalproperty *tzidProperty =
        icalcomponent_isa(component) == ICAL_VTIMEZONE_COMPONENT
            ? icalcomponent_get_first_property(component, ICAL_TZID_PROPERTY)
            : nullptr;
    const char *name = tzidProperty ? icalproperty_get_tzid(tzidProperty) : nullptr;
    if (!name || !*name || !usableDefinition(component)) {
        icalcomponent_free(component);
        return nullptr;
    }
    const QString id = QString::fromUtf8(name);
    icaltimezone *zone = icaltimezone_new();
    // On success the zone owns the component.
    if (!zone || !icaltimezone_set_component(zone, component)) {
        if (zone)
            icaltimezone_free(zone, 1);
        icalcomponent_free(component);
        return nullptr;
    }
    *tzid = id;
    return zone;
}

} // namespace

DefinedRules::Zone DefinedRules::read(QByteArrayView vtimezone, QString *tzid)
{
    // Working a definition's changes out is most of what reading a small file costs, and a
    // folder of one-event files carries the same definition in every file; the program reads
    // the same calendar again at every reload. So definitions read are kept, by their text, a
    // few dozen at most. Per thread, as libical's zones are not for several threads at once.
    struct Known
    {
        QString tzid;
        Zone zone;
    };
    constexpr qsizetype kMostKept = 64;
    thread_local QHash<QByteArray, Known> known;

    // libical reads up to a NUL.
    const QByteArray text(vtimezone.data(), vtimezone.size());
    if (const auto found = known.constFind(text); found != known.cend()) {
        *tzid = found->tzid;
        return found->zone;
    }
    QString id;
    icaltimezone *read = readZone(text, &id);
    if (!read)
        return nullptr;
    Zone zone(read, [](icaltimezone *z) { icaltimezone_free(z, 1); });
    if (known.size() >= kMostKept)
        known.clear();
    known.insert(text, {id, zone});
    *tzid = id;
    return zone;
}

void DefinedRules::replace(Zone zone)
{
    m_zone = std::move(zone);
    clearCache();
}

int DefinedRules::computeOffsetAtUtc(qint64 utc) const
{
    const qint64 secs = std::max(utc, civil::kFirstSecs);
    const civil::Date date = civil::civilFromDays(civil::daysOf(secs));
    const qint64 ofDay = civil::secsOfDay(secs);
    icaltimetype time = icaltime_null_time();
    time.year = int(date.year);
    if (date.year > kLastYearAsked)
        time.year -= int((date.year - kLastYearAsked + 399) / 400 * 400);
    time.month = date.month;
    time.day = date.day;
    time.hour = int(ofDay / 3600);
    time.minute = int(ofDay / 60 % 60);
    time.second = int(ofDay % 60);
    return icaltimezone_get_utc_offset_of_utc_time(m_zone.get(), &time, nullptr);
}
