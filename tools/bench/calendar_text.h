#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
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
// every tenth a task with a due time, a tenth repeating series begun years ago (single events
// in their place when series is false), the rest single events in the ten years after the
// present, in no particular order.
QByteArray standardCalendarText(int events, bool series = true);

// The same events as sync tools keep them: a file for each in folder (made if missing), named
// by its number, each the calendar's start with its zone definition and the one component.
// False when a file cannot be written.
bool writeStandardFolder(const QString &folder, int events);

} // namespace bench
