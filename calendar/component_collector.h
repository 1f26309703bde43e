#pragma once

#include "calendar/calendar_problem.h"
#include "calendar/duration.h"
#include "calendar/time_value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The standard reader's components: the lines of a file gathered into events and tasks with
// their alarms, and the file's VTIMEZONE definitions. The collector only sorts lines into
// records and records into kinds (single, series, override of a series); what the records
// mean in time is AlarmMaker's, so that each can be read without the other.
namespace standard_reader {

class AlarmMaker;

struct AlarmRecord
{
    std::string trigger; // as written, for telling the user
    bool hasTrigger = false;
    bool relatedEnd = false;
    bool absolute = false;
    std::optional<Duration> duration;
    TimeValue at;
    bool email = false;
    std::vector<std::string> recipients;

    // Whether the trigger can be read at all.
    bool readable() const { return hasTrigger && (absolute ? at.usable() : duration.has_value()); }
    void clear()
    {
        trigger.clear();
        hasTrigger = relatedEnd = absolute = email = false;
        duration.reset();
        at = {};
        recipients.clear();
    }
};

struct EventRecord
{
    bool task = false;
    qsizetype line = 0;
    std::string uid;
    std::string summary; // unescaped
    bool cancelled = false;
    TimeValue start;
    TimeValue end; // DTEND of an event, DUE of a task
    TimeValue recurrenceId;
    std::optional<Duration> duration;
    bool unreadableDuration = false;
    std::string rule;
    std::vector<TimeValue> dates;
    std::vector<TimeValue> exdates;
    // A newer version of the same component is in the file: this one gives nothing.
    bool superseded = false;
    // Reused from component to component: alarmCount of them are this component's.
    std::vector<AlarmRecord> alarms;
    size_t alarmCount = 0;

    bool repeats() const { return !rule.empty() || !dates.empty(); }
    AlarmRecord &newAlarm()
    {
        if (alarmCount == alarms.size())
            alarms.emplace_back();
        AlarmRecord &alarm = alarms[alarmCount++];
        alarm.clear();
        return alarm;
    }
    void clear()
    {
        task = cancelled = unreadableDuration = superseded = false;
        line = 0;
        uid.clear();
        summary.clear();
        start = end = recurrenceId = {};
        duration.reset();
        rule.clear();
        dates.clear();
        exdates.clear();
        alarmCount = 0;
    }
    // A copy to be kept beyond the next component.
    EventRecord kept() const
    {
        EventRecord copy = *this;
        copy.alarms.resize(alarmCount);
        return copy;
    }
};

// Reads the components of text and hands them to maker: each zone definition as it ends, each
// single event or task as it ends unless it names a zone not yet known (a definition may
// follow), then those, the overrides of series, and last the series with their overrides.
// Components that do not end are told in problems.
//
// Of the components that share a UID and a RECURRENCE-ID (or have none), one version
// counts: the highest SEQUENCE, then the latest DTSTAMP, then the latest LAST-MODIFIED; a
// copy of a version already read counts once. Versions that tie but differ are all read, as
// nothing tells which is current and an alarm is not dropped on a guess. Versions are told
// apart once the file is read, before overrides and series are made; a single event is made
// as soon as it ends, so what one that a newer version replaces made is withdrawn from maker.
void collectComponents(std::string_view text, AlarmMaker &maker, CalendarProblems &problems);

} // namespace standard_reader
