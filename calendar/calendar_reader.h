#pragma once

#include "alarm_entry.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

// Reads the calendar application's .ics file in its one-property-per-line layout and
// collects the alarms still to come.
class CalendarReader
{
public:
    // Runs the line state machine over a whole calendar text. Alarms earlier than keepFrom
    // (to the second) are dropped.
    static AlarmList readAlarms(QStringView text, const QDateTime &keepFrom);

    enum class Status { Loaded, EmptyPath, ReadError };
    struct Result
    {
        Status status = Status::Loaded;
        AlarmList alarms; // only meaningful when status is Loaded
        QString error;    // why the file could not be read, for ReadError
    };

    // Reads the file at path in the system's 8-bit encoding. A missing file is created empty
    // and yields no alarms; a file that exists but cannot be read is a ReadError.
    static Result loadFile(const QString &path, const QDateTime &keepFrom);
};
