#include "app/tray_status.h"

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
    const qint64 days = now.date().daysTo(moment.date());
    if (days == 0)
        return time;
    if (days > 0 && days < 7)
        return locale.dayName(moment.date().dayOfWeek(), QLocale::ShortFormat) + u' ' + time;
    return locale.toString(moment.date(), QLocale::ShortFormat) + u' ' + time;
}

QString whenPast(const QDateTime &moment, const QDateTime &now, const QLocale &locale)
{
    const QString time = locale.toString(moment.time(), QLocale::ShortFormat);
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
    for (const AlarmEntry &entry : toCome) {
        if (!next || entry.alarmTime < next->alarmTime)
            next = &entry;
    }
    if (!next)
        return QStringLiteral("No alarms to come");
    const QDateTime moment = next->alarmTime.toDateTime();
    // A summary may run to many lines; the tip shows its first, shortened.
    QString summary = next->summary.section(u'\n', 0, 0).trimmed();
    if (summary.size() > 60)
        summary = summary.left(59) + QChar(0x2026);
    return alarmsText(toCome.size()) + QStringLiteral(" to come\nNext: ") + summary
           + QStringLiteral(", ") + when(moment, now, locale);
}

// A line cut to a tip's width, as the next alarm's summary is.
QString shortened(const QString &line, qsizetype most)
{
    const QString first = line.section(u'\n', 0, 0).trimmed();
    return first.size() > most ? first.left(most - 1) + QChar(0x2026) : first;
}

} // namespace

QString mailsWaiting(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 alert mail waiting to be sent")
                      : QStringLiteral("%1 alert mails waiting to be sent").arg(count);
}

QString tip(const LoadState &load, const AlarmList &toCome, const QDateTime &now,
            const QLocale &locale, qsizetype mailsWaitingCount)
{
    QString text = fileTip(load, toCome, now, locale);
    for (const QString &line : load.sources)
        text += u'\n' + shortened(line, 100);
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
    case LoadState::Kind::NotLoaded:
    case LoadState::Kind::Loaded:
        break;
    }
    return QStringLiteral("Calendar reloaded: %1 to come.").arg(alarmsText(alarmCount));
}

} // namespace TrayStatus
