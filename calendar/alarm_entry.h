#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One pending alarm of the calendar.
struct AlarmEntry
{
    QString summary;
    QString member;
    // Whom the alarm mails, in the calendar's order; none for an alarm that only shows its
    // window.
    QStringList addresses;
    // The alarm's moment as 14 digits yyyymmddhhmmss in local time; as texts of that form
    // compare, so do the moments.
    QString alarmTime;
    // The same for every occurrence of one alarm of a repeating event, empty for any other
    // alarm: after a long gap (a suspended machine) only the latest missed occurrence fires.
    QString seriesKey;

    // The fields joined by U+00A4, the form in which the alarm list is shown to users; several
    // addresses are joined by ", ".
    QString toText() const
    {
        const QChar sep(0x00A4);
        return summary + sep + member + sep + addresses.join(QStringLiteral(", ")) + sep
               + alarmTime;
    }
    friend bool operator==(const AlarmEntry &, const AlarmEntry &) = default;
};

Q_DECLARE_TYPEINFO(AlarmEntry, Q_RELOCATABLE_TYPE);

// The pending alarms of one load, in the order of the calendar file.
using AlarmList = QList<AlarmEntry>;
