/*
 * Builds the texts for the tray icon's tip and for the message after a reload. tip puts together
 * the line or lines from fileTip, one sourceLine for each further calendar with a problem, and
 * mailsWaiting when mails are left. The functions keep no state and take the current time as an
 * argument, so the same input gives the same text.
 */
#include "app/tray_status.h"

#include <algorithm>

namespace TrayStatus {

namespace {

QString alarmsText(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 alarm") : QStringLiteral("%1 alarms").arg(n);
}

} // namespace

QString when(const QDateTime &moment, const QDateTime &now, const QLocale &locale)
{
    const QString time = locale.toString(moment.time(), QLocale::ShortFormat);
    // Counts calendar days, not spans of 24 hours: from 23:50 to 00:10 the next morning is already
    // 1.
    const qint64 days = now.date().daysTo(moment.date());
    if (days == 0)
        return time;
    // Day 7 is left out because it has the same weekday as today: on a Monday, the coming Sunday
    // shows as a weekday, the next Monday as a date. A moment before today has negative days and
    // gets the date too.
    if (days > 0 && days < 7)
        return locale.dayName(moment.date().dayOfWeek(), QLocale::ShortFormat) + u' ' + time;
    return locale.toString(moment.date(), QLocale::ShortFormat) + u' ' + time;
}

QString whenPast(const QDateTime &moment, const QDateTime &now, const QLocale &locale)
{
    const QString time = locale.toString(moment.time(), QLocale::ShortFormat);
    // Counted the other way round from when, so days gone by are positive and a moment after today
    // falls through to the date.
    const qint64 daysAgo = moment.date().daysTo(now.date());
    if (daysAgo == 0)
        return time;
    if (daysAgo > 0 && daysAgo < 7)
        return locale.dayName(moment.date().dayOfWeek(), QLocale::ShortFormat) + u' ' + time;
    return locale.toString(moment.date(), QLocale::ShortFormat) + u' ' + time;
}

namespace {

// What the tip says of the calendar file and the alarms.
QString fileTip(const LoadState &load, const AlarmList &toCome, const QDateTime &now,
                const QLocale &locale)
{
    switch (load.kind) {
    case LoadState::Kind::NotLoaded:
        return QStringLiteral("No calendar loaded yet");
    case LoadState::Kind::Unreadable:
        return QStringLiteral("The calendar file could not be read: ") + load.reason;
    case LoadState::Kind::CreatedEmpty:
        return QStringLiteral("The calendar file was missing; an empty one was made");
    case LoadState::Kind::Loaded:
        break;
    }
    const AlarmEntry *next = nullptr;
    // The list need not be sorted. Among alarms at the same time the first in the list wins, since
    // only an earlier one replaces it.
    for (const AlarmEntry &entry : toCome) {
        if (!next || entry.alarmTime < next->alarmTime)
            next = &entry;
    }
    if (!next)
        return QStringLiteral("No alarms to come");
    const QDateTime moment = next->alarmTime.toDateTime();
    // A summary may run to many lines; the tip shows its first, shortened.
    QString summary = next->summary.section(u'\n', 0, 0).trimmed();
    // 60 characters stay whole; 61 become 59 and the ellipsis, 60 again.
    if (summary.size() > 60)
        summary = summary.left(59) + QChar(0x2026);
    return alarmsText(toCome.size()) + QStringLiteral(" to come\nNext: ") + summary
           + QStringLiteral(", ") + when(moment, now, locale);
}

constexpr QChar kEllipsis(0x2026);
// What is left of a name shortened in its middle: enough of both ends to tell it.
constexpr qsizetype kNameLeast = 21;

// The first n characters, one fewer rather than half of a surrogate pair.
QString leftPart(const QString &text, qsizetype n)
{
    // A high surrogate as the last character kept would have its other half cut off, so it goes
    // too.
    if (n > 0 && n < text.size() && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

QString rightPart(const QString &text, qsizetype n)
{
    // Here the first character kept is the one at risk: with 10 characters and n = 4 that is index
    // 6, and a low surrogate there has lost its partner.
    if (n > 0 && n < text.size() && text.at(text.size() - n).isLowSurrogate())
        --n;
    return text.right(n);
}

// What a tip line shows of a text: its first line.
QString firstLine(const QString &text) { return text.section(u'\n', 0, 0).trimmed(); }

QString cutEnd(const QString &line, qsizetype most)
{
    return line.size() > most ? leftPart(line, most - 1) + kEllipsis : line;
}

QString cutMiddle(const QString &name, qsizetype most)
{
    if (name.size() <= most)
        return name;
    // One character goes to the ellipsis, and an odd remainder favours the front: most = 22 keeps
    // 11 at the start and 10 at the end.
    const qsizetype kept = most - 1;
    return leftPart(name, kept - kept / 2) + kEllipsis + rightPart(name, kept / 2);
}

} // namespace

QString sourceLine(const SourceProblem &problem, qsizetype most)
{
    const QString name = firstLine(problem.name);
    const QString rest = problem.notReadYet
                             ? QStringLiteral(": not read yet")
                             : QStringLiteral(" could not be read: ") + firstLine(problem.reason);
    if (name.size() + rest.size() <= most)
        return name + rest;
    // The name gets what the rest leaves free, but no less than kNameLeast or its own shorter
    // length. With most = 100, a name of 80 and a rest of 50, room is 50 and the line fits
    // exactly. With a rest of 95, room is 21, the line comes to 116 and cutEnd shortens it to 100.
    const qsizetype room = std::max(most - rest.size(), std::min(kNameLeast, name.size()));
    return cutEnd(cutMiddle(name, room) + rest, most);
}

QString mailsWaiting(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 alert mail waiting to be sent")
                      : QStringLiteral("%1 alert mails waiting to be sent").arg(count);
}

// Naming the last parameter mailsWaiting, as the header does, would hide the function called
// below.
QString tip(const LoadState &load, const AlarmList &toCome, const QDateTime &now,
            const QLocale &locale, qsizetype mailsWaitingCount)
{
    QString text = fileTip(load, toCome, now, locale);
    for (const SourceProblem &problem : load.sources)
        text += u'\n' + sourceLine(problem);
    if (mailsWaitingCount > 0)
        text += u'\n' + mailsWaiting(mailsWaitingCount);
    return text;
}

QString reloaded(const LoadState &load, qsizetype alarmCount)
{
    switch (load.kind) {
    case LoadState::Kind::Unreadable:
        return QStringLiteral("The calendar file could not be read: ") + load.reason;
    case LoadState::Kind::CreatedEmpty:
        return QStringLiteral("The calendar file was missing; an empty one was made.");
    // NotLoaded is announced like Loaded, with the count the caller passed.
    case LoadState::Kind::NotLoaded:
    case LoadState::Kind::Loaded:
        break;
    }
    return QStringLiteral("Calendar reloaded: %1 to come.").arg(alarmsText(alarmCount));
}

} // namespace TrayStatus
