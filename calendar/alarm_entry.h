#pragma once

#include <QList>
#include <QString>

// One pending alarm of the calendar.
struct AlarmEntry
{
    QString summary;
    QString member;
    QString address;
    // The alarm's moment as 14 digits yyyymmddhhmmss in local time; as texts of that form
    // compare, so do the moments.
    QString alarmTime;

    // The fields joined by U+00A4, the form in which the alarm list is shown to users.
    QString toText() const
    {
        const QChar sep(0x00A4);
        return summary + sep + member + sep + address + sep + alarmTime;
    }
    friend bool operator==(const AlarmEntry &, const AlarmEntry &) = default;
};

// Four QStrings, which may be moved as bytes: the list grows by reallocating, not entry by entry.
Q_DECLARE_TYPEINFO(AlarmEntry, Q_RELOCATABLE_TYPE);

// The pending alarms of one load, in the order of their components' END lines in the file.
using AlarmList = QList<AlarmEntry>;
