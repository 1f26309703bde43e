#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class TimeZoneRules;

// The starts of a repeating event's occurrences, expanded by libical from its RRULE and
// RDATE and EXDATE values. Everything is the event's own wall clock (seconds as in
// civil_time.h), so that a 09:00 meeting stays at 09:00 across a change of summer time; the
// caller turns the readings into moments.
struct Recurrence
{
    qint64 start = 0;         // DTSTART, read in the event's zone
    bool startIsDate = false; // DTSTART;VALUE=DATE
    QByteArray rule;          // the RRULE value ("FREQ=WEEKLY;BYDAY=MO"); empty for none
    // The zone whose wall clock the readings are (local time for floating times and dates, UTC
    // for UTC ones): an UNTIL written in UTC ("...Z") is turned into it. Never null.
    const TimeZoneRules *zone = nullptr;
    std::vector<qint64> dates;   // RDATE, wall clock of the event's zone
    std::vector<qint64> exdates; // EXDATE, wall clock of the event's zone
    // EXDATE;VALUE=DATE values (days since 1970-01-01): exclude every occurrence on that day.
    std::vector<qint64> exdateDays;

    struct Expansion
    {
        std::vector<qint64> starts; // ascending, no duplicates, within [from, to]
        bool ended = false;         // no occurrence at or after from at all
        QString error;              // the rule could not be read; starts then holds only DTSTART
                                    // (and the RDATEs) when they fall within the range
    };

    // The occurrences whose start lies in [from, to]. DTSTART is itself an occurrence, as
    // RFC 5545 has it, unless an EXDATE excludes it. The cost does not grow with the series'
    // age for rules without COUNT.
    Expansion expand(qint64 from, qint64 to) const;
};
