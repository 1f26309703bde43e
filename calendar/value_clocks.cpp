/*
 * Zone names in event values are turned into rules through a short list kept in front of the zone
 * lookup, and event ends become readings on the start's clock. Both clockOf() and unknownZones()
 * go through findZone(), so either may add to that list. endWall() must be given the clock of the
 * event's own start, since it converts that start with it.
 */
#include "calendar/value_clocks.h"

#include <QString>

#include <algorithm>

namespace standard_reader {

const TimeZoneRules *ValueClocks::findZone(const std::string &tzid)
{
    for (const auto &[name, zone] : m_zoneCache) {
        if (name == tzid)
            return zone;
    }
    const TimeZoneRules *zone =
        m_zones.find(QString::fromUtf8(tzid.data(), qsizetype(tzid.size())));
    // Unknown names are not remembered: a definition later in the file may yet give them.
    if (zone)
        m_zoneCache.emplace_back(tzid, zone);
    return zone;
}

std::vector<std::string> ValueClocks::unknownZones(const EventRecord &event)
{
    std::vector<std::string> unknown;
    const auto check = [&](const TimeValue &value) {
        if (value.form == TimeValue::Form::Zoned && !findZone(value.tzid)
            && std::find(unknown.begin(), unknown.end(), value.tzid) == unknown.end())
            unknown.push_back(value.tzid);
    };
    check(event.start);
    check(event.end);
    for (size_t i = 0; i < event.alarmCount; ++i)
        check(event.alarms[i].at);
    return unknown;
}

ValueClock ValueClocks::clockOf(const TimeValue &value)
{
    switch (value.form) {
    case TimeValue::Form::Utc:
        return {&TimeZones::utc(), false};
    case TimeValue::Form::Zoned:
        if (const TimeZoneRules *zone = findZone(value.tzid))
            return {zone, false};
        return {&TimeZones::local(), true};
    default:
        return {&TimeZones::local(), true};
    }
}

std::optional<qint64> ValueClocks::endWall(const EventRecord &event, const ValueClock &clock,
                                           qint64 startWall)
{
    if (event.end.usable() && event.start.usable()) {
        // Readings are subtracted, so a 22:00 to 06:00 event still ends at 06:00 on a night the
        // clock changes.
        if (event.end.sameClock(event.start))
            return startWall + (event.end.wall - event.start.wall);
        // On another clock: the same length of time.
        const ValueClock endClock = clockOf(event.end);
        // A start of 09:00 at UTC+1 and an end of 12:00 at UTC+2 are 08:00 and 10:00 UTC: 7200
        // seconds.
        const qint64 length =
            endClock.zone->toUtc(event.end.wall) - clock.zone->toUtc(event.start.wall);
        return clock.zone->toWall(clock.zone->toUtc(startWall) + length);
    }
    // An end that is present but could not be used above gives no answer, even if there is a
    // duration.
    if (event.end.present())
        return std::nullopt;
    if (event.duration) {
        const qint64 wall = startWall + event.duration->days * civil::kSecsPerDay;
        if (clock.floating)
            return wall + event.duration->secs;
        // Days have already moved the reading; the seconds are added in UTC, so they count as
        // elapsed time.
        return clock.zone->toWall(clock.zone->toUtc(wall) + event.duration->secs);
    }
    if (event.unreadableDuration)
        return std::nullopt;
    // No end: a day's event lasts the day, any other ends as it starts.
    return event.start.form == TimeValue::Form::Date ? startWall + civil::kSecsPerDay : startWall;
}

} // namespace standard_reader
