#pragma once

#include "calendar/alarm_entry.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

// What the tray icon's tip says after the program's name, and what a reload from the menu
// announces: how many alarms are still to come and the next one, or why there are none.
namespace TrayStatus {

// A further calendar that fails or was never read.
struct SourceProblem
{
    QString name;
    QString reason; // why it could not be read
    bool notReadYet = false;
    friend bool operator==(const SourceProblem &, const SourceProblem &) = default;
};

// How long the tip lets a further calendar's line be.
inline constexpr qsizetype kSourceLineMost = 100;

// "NAME: not read yet" or "NAME could not be read: REASON", in `most` characters at most: a
// long name gives up its middle first (to "…"), so that the reason stays whole; only a reason
// too long even then is cut at its end.
QString sourceLine(const SourceProblem &problem, qsizetype most = kSourceLineMost);

// How the last load of the calendar went.
struct LoadState
{
    enum class Kind
    {
        NotLoaded,
        Loaded,
        CreatedEmpty,
        Unreadable
    };
    Kind kind = Kind::NotLoaded;
    QString reason; // why the file could not be read, for Unreadable
    // The further calendars that fail or were never read, one line each.
    QList<SourceProblem> sources = {};
};

// toCome: the alarms not handled yet; mailsWaiting: the alert mails in the outbox, said on a
// line of their own when there are any.
QString tip(const LoadState &load, const AlarmList &toCome, const QDateTime &now,
            const QLocale &locale = QLocale::system(), qsizetype mailsWaiting = 0);

// That line.
QString mailsWaiting(qsizetype count);

// The message after a reload from the menu.
QString reloaded(const LoadState &load, qsizetype alarmCount);

// An alarm's moment as a person reads it: the time alone today, the weekday and time within
// the coming week, the date and time beyond.
QString when(const QDateTime &moment, const QDateTime &now, const QLocale &locale);
// The same for a moment gone by: the time alone today, the weekday and time within the week
// past, the date and time before.
QString whenPast(const QDateTime &moment, const QDateTime &now, const QLocale &locale);

} // namespace TrayStatus
