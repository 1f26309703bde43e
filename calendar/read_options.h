#pragma once

#include <optional>

// What a calendar's alarms are to be, beyond what its events say: chosen for each calendar.
struct ReadOptions
{
    // Set: every event that has no alarm of its own gets a display alarm this many minutes
    // before it begins (for a repeating event, before each occurrence).
    std::optional<int> defaultAlarmMinutes;
    friend bool operator==(const ReadOptions &, const ReadOptions &) = default;
};
