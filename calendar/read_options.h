#pragma once

#include <optional>

// What a calendar's alarms are to be, beyond what its events say: chosen for each calendar.
struct ReadOptions
{
    // Set: every event that has no alarm of its own gets a display alarm this many minutes
    // before it begins (for a repeating event, before each occurrence). Its moment is kept or
    // dropped as that of an alarm with the trigger -PT<minutes>M would be, and it mails no
    // one; of a series, its occurrences share one key as a real alarm's do. Tasks and events
    // without a start get none. Unset, the calendar gives exactly its own alarms.
    std::optional<int> defaultAlarmMinutes;
    friend bool operator==(const ReadOptions &, const ReadOptions &) = default;
};
