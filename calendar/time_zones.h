#pragma once

#include "calendar/time_zone_aliases.h"
#include "calendar/time_zone_rules.h"

#include <QByteArrayView>
#include <QStringView>

#include <memory>
#include <span>

// The zones a calendar's times may name: the system's local time, UTC, the definitions the
// file carries (VTIMEZONE), and the system's time-zone database. It chooses among the kinds of
// rules (time_zone_kinds.h) by name and remembers its answers.
class TimeZones
{
public:
    TimeZones();
    ~TimeZones();
    TimeZones(const TimeZones &) = delete;
    TimeZones &operator=(const TimeZones &) = delete;

    // The system's local time as it stood when the latest TimeZones was made: a new one (a new
    // load) picks up a change of the system's zone.
    static const TimeZoneRules &local();
    // Makes local() follow a change of the system's zone; a new TimeZones does it too.
    static void refreshLocal();
    // While one lives, local() stays as it stood when the first was made, whatever refreshes:
    // a reader of many files in a row (a folder of one-event files) then works local offsets
    // out once, not once a file. local() is the process's, so this holds it for every thread.
    class LocalTimeHeld
    {
    public:
        LocalTimeHeld();
        ~LocalTimeHeld();
        LocalTimeHeld(const LocalTimeHeld &) = delete;
        LocalTimeHeld &operator=(const LocalTimeHeld &) = delete;
    };
    static const TimeZoneRules &utc();

    // A VTIMEZONE component of the file, from its BEGIN line to its END line, lines unfolded
    // or not, CR LF or LF. False (and nothing added) when it cannot be read as one or has no
    // TZID. A later definition of the same TZID replaces an earlier one.
    bool addDefinition(QByteArrayView vtimezone);

    // The zone a TZID parameter names, tried in this order: a definition of the file, an IANA
    // name ("Europe/Berlin"), a Windows name ("W. Europe Standard Time"), an IANA name after a
    // producer's prefix ("/freeassociation.sourceforge.net/Europe/Berlin"). Null when none
    // fits; the caller then reads the time as local time. Answers are remembered per TZID;
    // a zone stays valid (a later definition of its TZID changes it in place) as long as this
    // object lives. Not for use from several threads at once.
    const TimeZoneRules *find(QStringView tzid) const;

    // The table of time_zone_aliases.h: find() takes a name from there only where the system
    // has no zone of that name.
    using Alias = ZoneAlias;
    static std::span<const Alias> aliases();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
