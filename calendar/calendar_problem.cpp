/*
 * Gives each reason a short English phrase and picks out the faults of reading, both from the
 * reason alone.
 */
#include "calendar/calendar_problem.h"

QString CalendarProblem::describe(Reason reason)
{
    switch (reason) {
    case Reason::NoAlarm:
        return QStringLiteral("no alarm");
    case Reason::AllPast:
        return QStringLiteral("every alarm already past");
    case Reason::UnknownTrigger:
        return QStringLiteral("a trigger it does not understand");
    case Reason::UnknownZone:
        return QStringLiteral("an unknown time zone, read as local time");
    case Reason::SeriesEnded:
        return QStringLiteral("a repeating event that has ended");
    case Reason::NoneInHorizon:
        return QStringLiteral("a repeating event with no occurrence in the coming days");
    case Reason::Cancelled:
        return QStringLiteral("cancelled");
    case Reason::Unreadable:
        return QStringLiteral("a value it cannot read");
    }
    // Reached only by a value that is no enumerator; without a default above, compilers can warn
    // of a reason left unworded.
    return {};
}

bool CalendarProblem::isReadingFault(Reason reason)
{
    // A reason added to the enum counts as no fault until listed here.
    return reason == Reason::UnknownTrigger || reason == Reason::UnknownZone
           || reason == Reason::Unreadable;
}
