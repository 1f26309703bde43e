#pragma once

#include <QList>
#include <QString>

// Why an event or task of the calendar gives no alarm, or gives it only in part.
struct CalendarProblem
{
    enum class Reason
    {
        NoAlarm,        // no alarm with a trigger
        AllPast,        // every alarm's moment is already past
        UnknownTrigger, // a trigger in a form that is not read
        UnknownZone,    // a time zone that is not known; its times are read as local time
        SeriesEnded,    // a repeating event with no occurrence left
        NoneInHorizon,  // a repeating event whose next occurrence lies beyond the horizon
        Cancelled,      // STATUS:CANCELLED
        Unreadable,     // a start, end or rule that cannot be read
    };
    Reason reason;
    qsizetype line = 0; // the line of the file where the event or task begins, from 1
    QString summary;
    QString detail; // the zone's name, the trigger's text, what could not be read

    // A few words for a person, such as "every alarm already past".
    static QString describe(Reason reason);
    // The reasons that mean the reader could not make sense of something, rather than that
    // the calendar simply holds nothing to come.
    static bool isReadingFault(Reason reason);
};

using CalendarProblems = QList<CalendarProblem>;
