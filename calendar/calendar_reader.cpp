#include "calendar_reader.h"

// Placeholder until the reader lands.
AlarmList CalendarReader::readAlarms(QStringView, const QDateTime &) { return {}; }
CalendarReader::Result CalendarReader::loadFile(const QString &path, const QDateTime &)
{
    Result r;
    if (path.isEmpty())
        r.status = Status::EmptyPath;
    return r;
}
