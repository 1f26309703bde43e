#pragma once

#include <QtGlobal>

#include <optional>
#include <string_view>

// An iCalendar duration: ["+" / "-"] "P" then n"W", or n"D" with an optional time part, or a
// time part alone, "T" followed by n"H", n"M" and n"S" in that order, at least one of them.
// Days (and weeks) are nominal: they move a wall clock by whole days whatever summer time
// does; the time part is exact.
struct Duration
{
    qint64 days = 0;
    qint64 secs = 0;

    // Nothing else may stand before or after it; an amount has at most nine digits.
    static std::optional<Duration> read(std::string_view text);

    // Roughly how far it reaches, for choosing which occurrences of a series to look at.
    qint64 approxSecs() const { return days * 86400 + secs; }
};
