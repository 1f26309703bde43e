#include "calendar/standard_reader.h"

#include "calendar/alarm_maker.h"
#include "calendar/component_collector.h"
#include "calendar/key_order.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

// The stages are units of their own (see their headers): time_value reads the values,
// component_collector gathers components, value_clocks tells the clock of each value,
// series_expansion chooses a series' occurrences and alarm_maker makes the alarms. Here they
// are put together, and the results put in order.
StandardReader::Result StandardReader::read(QByteArrayView bytes, const AlarmHorizon &horizon,
                                            const ReadOptions &options)
{
    Result result;
    standard_reader::AlarmMaker maker(horizon, options, result);
    standard_reader::collectComponents(std::string_view(bytes.data(), size_t(bytes.size())), maker,
                                       result.problems);
    maker.dropWithdrawn();
    // By the alarms' moments, as numbers.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(result.alarms.size()));
    for (qsizetype i = 0; i < result.alarms.size(); ++i)
        order.emplace_back(result.alarms[i].alarmTime.secs(), i);
    sortByKeyStable(order);
    // The order applied in place, cycle by cycle, rather than into a second list: a hundred
    // thousand alarms' list is a sixth of the peak memory of reading them.
    std::vector<bool> placed(order.size());
    for (size_t start = 0; start < order.size(); ++start) {
        if (placed[start])
            continue;
        // Position i takes the alarm at order[i]; follow that until the cycle closes.
        AlarmEntry held = std::move(result.alarms[qsizetype(start)]);
        size_t at = start;
        for (;;) {
            placed[at] = true;
            const size_t from = size_t(order[at].second);
            if (from == start)
                break;
            result.alarms[qsizetype(at)] = std::move(result.alarms[qsizetype(from)]);
            at = from;
        }
        result.alarms[qsizetype(at)] = std::move(held);
    }
    std::stable_sort(
        result.problems.begin(), result.problems.end(),
        [](const CalendarProblem &a, const CalendarProblem &b) { return a.line < b.line; });
    return result;
}
