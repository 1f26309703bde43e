#pragma once

#include "calendar/alarm_entry.h"
#include "calendar/alarm_horizon.h"
#include "calendar/calendar_problem.h"
#include "calendar/read_options.h"

#include <QByteArrayView>

#include <memory>

// Reads the calendar application's own layout: every property name alone on its line, its
// parameters and value on continuation lines " ;PARAM=..." and " :value", values cut out at
// fixed character positions, keywords matched exactly. Lines end in CR LF; a lone CR or LF is
// ordinary text. The first line is never examined.
//
// The text is 8-bit in the system's encoding. A line of ASCII characters is read as it
// stands; any other line is decoded first, as the whole text would be.
class LegacyReader
{
public:
    struct Result
    {
        AlarmList alarms; // in the order of their components' END lines
        CalendarProblems problems;
    };
    static Result read(QByteArrayView text, const AlarmHorizon &horizon,
                       const ReadOptions &options = {});
};
