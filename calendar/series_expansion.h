#pragma once

#include "calendar/alarm_horizon.h"
#include "calendar/component_collector.h"
#include "calendar/recurrence.h"
#include "calendar/value_clocks.h"

#include <span>
#include <unordered_set>
#include <vector>

// Which occurrences of a repeating event the standard reader looks at: the series' rule and
// dates on the clock of its start, the instances its overrides replace, and the stretch of
// starts whose alarms can fall within the horizon. Apart from the alarms' making, which then
// goes through these occurrences, because choosing them is a question of the series alone.
namespace standard_reader {

struct SeriesOccurrences
{
    // The starts on the start's clock, whether the series has ended, a rule that cannot be
    // read.
    Recurrence::Expansion expansion;
    // The starts an override of the series replaces: the override gives their alarms.
    std::unordered_set<qint64> replaced;
    // The local reading up to which a series' alarms are kept.
    qint64 until = 0;
};

// The occurrences of event, whose start is usable and read on clock, that may give one of
// alarms (the event's own, or the calendar's default) within horizon.
SeriesOccurrences expandSeries(const EventRecord &event, std::span<const AlarmRecord> alarms,
                               const std::vector<const EventRecord *> &overrides,
                               const ValueClock &clock, ValueClocks &clocks,
                               const AlarmHorizon &horizon);

} // namespace standard_reader
