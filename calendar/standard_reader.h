#pragma once

#include "calendar/alarm_entry.h"
#include "calendar/alarm_horizon.h"
#include "calendar/calendar_problem.h"
#include "calendar/read_options.h"

#include <QByteArrayView>

// Reads the standard layout of RFC 5545, as calendar programs and web calendars write it:
// lines unfolded, then properties, then components (events, tasks, their alarms, the file's
// time-zone definitions), then occurrences (repeating events expanded in their own zone), then
// the alarms of the occurrences within the horizon.
class StandardReader
{
public:
    struct Result
    {
        AlarmList alarms; // by alarm time, then in the order of the file
        CalendarProblems problems;
    };
    static Result read(QByteArrayView text, const AlarmHorizon &horizon,
                       const ReadOptions &options = {});
};
