#pragma once

#include "calendar/alarm_horizon.h"
#include "calendar/component_collector.h"
#include "calendar/read_options.h"
#include "calendar/standard_reader.h"
#include "calendar/value_clocks.h"

#include <QByteArrayView>
#include <QString>

#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The standard reader's alarms: from a component's triggers, the local moments its alarms fire
// at, those within the horizon kept as AlarmEntry, and for each component that gives none the
// reason. Apart from the collector, so that what a component means in time is read in one
// place, whatever order the file gives its components in.
namespace standard_reader {

class AlarmMaker
{
public:
    AlarmMaker(const AlarmHorizon &horizon, const ReadOptions &options,
               StandardReader::Result &result);

    void addZone(QByteArrayView definition) { m_clocks.addDefinition(definition); }
    // The zones the component names that are not known (yet: a definition may follow).
    std::vector<std::string> unknownZones(const EventRecord &event)
    {
        return m_clocks.unknownZones(event);
    }
    // An event or task that does not repeat, or one instance of a series.
    void single(const EventRecord &event);
    // A repeating event; overrides are its instances written apart, whose alarms are their own.
    void series(const EventRecord &event, const std::vector<const EventRecord *> &overrides);

    // How many alarms and problems have been made so far.
    struct Made
    {
        qsizetype alarms = 0;
        qsizetype problems = 0;
    };
    Made made() const { return {m_result.alarms.size(), m_result.problems.size()}; }
    // Takes back what was made between from and to: a component that a newer version of
    // itself replaces later in the file. Taken out of the result by dropWithdrawn(), once at
    // the end, so that positions stay valid meanwhile.
    void withdraw(Made from, Made to) { m_withdrawn.push_back({from, to}); }
    void dropWithdrawn();

private:
    using Reason = CalendarProblem::Reason;
    // An alarm whose event has no readable start.
    static constexpr qint64 kNoEventTime = std::numeric_limits<qint64>::min();

    void problem(const EventRecord &event, Reason reason, const std::string &detail = {});
    // The alarms a component gives: its own, or, for an event with none, the calendar's
    // default where it has one.
    std::span<const AlarmRecord> alarmsOf(const EventRecord &event) const;
    // False, with the reason told, for an event that is cancelled or has no alarm.
    bool mayGiveAlarms(const EventRecord &event);
    void noteUnknownZones(const EventRecord &event);
    // eventLocal is kNoEventTime where the event's start is not known.
    void keep(const AlarmRecord &alarm, const QString &summary, const QString &uid, qint64 local,
              const QString &seriesKey, qint64 eventLocal);

    const AlarmHorizon &m_horizon;
    StandardReader::Result &m_result;
    // As a VALARM would be written with the trigger -PT<minutes>M; none where unset.
    std::optional<AlarmRecord> m_defaultAlarm;
    ValueClocks m_clocks;
    std::vector<std::pair<Made, Made>> m_withdrawn;
};

} // namespace standard_reader
