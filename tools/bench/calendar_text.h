#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>

namespace bench {

// A fixed present, so that every run keeps the same alarms: the calendars are written around
// it, the helper is given it with --now, the reloads read with it.
inline const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0, 0));
inline constexpr const char *kNowArgument = "20260301120000";

// Events much as the calendar application writes them, with the properties the reader passes
// over, a member line on every fifth, an all-day task on every tenth, some combined durations.
QByteArray legacyCalendarText(int events);

// Events as web and desktop calendars export them: the calendar's zone defined at the top,
// every tenth a task with a due time, a tenth repeating series begun years ago, the rest
// single events in the ten years after the present, in no particular order.
QByteArray standardCalendarText(int events);

} // namespace bench
