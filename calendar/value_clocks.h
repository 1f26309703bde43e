#pragma once

#include "calendar/civil_time.h"
#include "calendar/component_collector.h"
#include "calendar/duration.h"
#include "calendar/time_value.h"
#include "calendar/time_zones.h"

#include <QByteArrayView>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Which clock each value of a file is read on, and readings moved from one clock to another:
// the zones the file defines and those of the system's database, looked up once a name. Both
// the series' expansion and the alarms' making ask it, which is why it stands apart from
// either. The conversions asked for every occurrence stay inline here.
namespace standard_reader {

// The clock a value is read on: local time for floating values and dates, UTC, or a named
// zone. Not platform/clock.h's Clock, which tells the present.
struct ValueClock
{
    const TimeZoneRules *zone = nullptr;
    // Floating values and dates, and names of no known zone, are read as local time.
    bool floating = true;
};

// The local reading of the moment d after the reading baseWall of clock. Days move the wall
// clock of the value's zone; hours, minutes and seconds are exact.
inline qint64 alarmLocal(const ValueClock &clock, qint64 baseWall, const Duration &d)
{
    if (clock.floating)
        return baseWall + d.days * civil::kSecsPerDay + d.secs;
    const qint64 utc = clock.zone->toUtc(baseWall + d.days * civil::kSecsPerDay) + d.secs;
    return TimeZones::local().toWall(utc);
}

class ValueClocks
{
public:
    void addDefinition(QByteArrayView definition)
    {
        // A definition may take the place of a zone an earlier event found in the database.
        if (m_zones.addDefinition(definition))
            m_zoneCache.clear();
    }
    // The zones the component names that are not known (yet: a definition may follow).
    std::vector<std::string> unknownZones(const EventRecord &event);

    ValueClock clockOf(const TimeValue &value);
    // The local reading of a value's moment.
    qint64 localOf(const TimeValue &value)
    {
        const ValueClock clock = clockOf(value);
        return clock.floating ? value.wall
                              : TimeZones::local().toWall(clock.zone->toUtc(value.wall));
    }
    // The wall reading (on the start's clock) at which an occurrence beginning at startWall
    // ends.
    std::optional<qint64> endWall(const EventRecord &event, const ValueClock &clock,
                                  qint64 startWall);

private:
    const TimeZoneRules *findZone(const std::string &tzid);

    TimeZones m_zones;
    // Most files name one zone or two, thousands of times.
    std::vector<std::pair<std::string, const TimeZoneRules *>> m_zoneCache;
};

} // namespace standard_reader
