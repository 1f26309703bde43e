#include "calendar/series_expansion.h"

#include "calendar/civil_time.h"
#include "calendar/time_zones.h"

#include <QByteArray>

#include <algorithm>
#include <limits>
#include <optional>

namespace standard_reader {

namespace {

// The clock of the series' start, on which the recurrence counts, and readings of other
// clocks moved onto it.
struct StartClock
{
    const TimeValue &start;
    const ValueClock &clock;
    ValueClocks &clocks;

    qint64 ofValue(const TimeValue &value) const
    {
        if (value.sameClock(start))
            return value.wall;
        return clock.zone->toWall(clocks.clockOf(value).zone->toUtc(value.wall));
    }
    qint64 ofLocal(qint64 local) const
    {
        return clock.floating ? local : clock.zone->toWall(TimeZones::local().toUtc(local));
    }
};

// The series' rule, and its RDATE and EXDATE values on the start's clock.
Recurrence recurrenceOf(const EventRecord &event, const StartClock &startClock)
{
    const bool byDay = event.start.form == TimeValue::Form::Date;
    Recurrence recurrence;
    recurrence.start = event.start.wall;
    recurrence.startIsDate = byDay;
    recurrence.rule = QByteArray::fromStdString(event.rule);
    recurrence.zone = startClock.clock.zone;
    for (const TimeValue &date : event.dates) {
        if (date.usable())
            recurrence.dates.push_back(startClock.ofValue(date));
    }
    for (const TimeValue &date : event.exdates) {
        if (!date.usable())
            continue;
        if (date.form == TimeValue::Form::Date && !byDay)
            recurrence.exdateDays.push_back(civil::daysOf(date.wall));
        else
            recurrence.exdates.push_back(startClock.ofValue(date));
    }
    return recurrence;
}

// The instances the overrides replace, on the start's clock.
std::unordered_set<qint64> replacedStarts(const std::vector<const EventRecord *> &overrides,
                                          const StartClock &startClock)
{
    std::unordered_set<qint64> replaced;
    for (const EventRecord *instance : overrides) {
        if (instance->recurrenceId.usable())
            replaced.insert(startClock.ofValue(instance->recurrenceId));
    }
    return replaced;
}

// How far before and after an occurrence's start its alarms fall, at most. Days count as 24
// hours and the first occurrence's length stands for all; absolute triggers reach nowhere.
struct AlarmReach
{
    qint64 lowest = 0;
    qint64 highest = 0;
};

AlarmReach alarmReach(const EventRecord &event, std::span<const AlarmRecord> alarms,
                      const StartClock &startClock)
{
    AlarmReach reach;
    const std::optional<qint64> firstEnd =
        startClock.clocks.endWall(event, startClock.clock, event.start.wall);
    const qint64 length = firstEnd ? *firstEnd - event.start.wall : 0;
    for (const AlarmRecord &alarm : alarms) {
        if (!alarm.readable() || alarm.absolute)
            continue;
        const qint64 alarmAt = alarm.duration->approxSecs() + (alarm.relatedEnd ? length : 0);
        reach.lowest = std::min(reach.lowest, alarmAt);
        reach.highest = std::max(reach.highest, alarmAt);
    }
    return reach;
}

// The occurrences whose alarms may fall within the horizon: the horizon on the start's clock,
// widened by how far the alarms reach. A change of summer time moves the reach by an hour or
// two at most, well within the slack. An empty horizon expands nothing.
Recurrence::Expansion expandWithin(const Recurrence &recurrence, const AlarmReach &reach,
                                   const StartClock &startClock, const AlarmHorizon &horizon,
                                   qint64 until)
{
    constexpr qint64 kSlack = 6 * 3600;
    const bool anyHorizon =
        until >= horizon.keepFrom && horizon.keepFrom != std::numeric_limits<qint64>::min();
    if (!anyHorizon)
        return {};
    return recurrence.expand(startClock.ofLocal(horizon.keepFrom) - reach.highest - kSlack,
                             startClock.ofLocal(until) - reach.lowest + kSlack);
}

} // namespace

SeriesOccurrences expandSeries(const EventRecord &event, std::span<const AlarmRecord> alarms,
                               const std::vector<const EventRecord *> &overrides,
                               const ValueClock &clock, ValueClocks &clocks,
                               const AlarmHorizon &horizon)
{
    const StartClock startClock{event.start, clock, clocks};
    const Recurrence recurrence = recurrenceOf(event, startClock);
    SeriesOccurrences occurrences;
    occurrences.replaced = replacedStarts(overrides, startClock);
    occurrences.until = std::min(horizon.seriesUntil, horizon.until);
    occurrences.expansion = expandWithin(recurrence, alarmReach(event, alarms, startClock),
                                         startClock, horizon, occurrences.until);
    return occurrences;
}

} // namespace standard_reader
