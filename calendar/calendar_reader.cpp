#include "calendar_reader.h"

#include "calendar_stream_reader.h"
#include "line_machine.h"

#include <QFile>
#include <QFileInfo>

AlarmList CalendarReader::readAlarms(QStringView text, const QDateTime &keepFrom)
{
    LineMachine machine(keepFrom);
    const qsizetype rest = machine.feedEndedLines(text);
    // Empty text has no lines; otherwise the text after the last CR LF is one.
    if (!text.isEmpty())
        machine.feedLastLine(text.sliced(rest));
    return machine.takeAlarms();
}

CalendarReader::Result CalendarReader::loadFile(const QString &path, const QDateTime &keepFrom)
{
    Result result;
    if (path.isEmpty()) {
        result.status = Status::EmptyPath;
        return result;
    }
    QFile file(path);
    if (!QFileInfo::exists(path)) {
        // A missing calendar is created empty and holds no alarms. Should the file appear in
        // the meantime, it is read like any other.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return result;
        if (!QFileInfo::exists(path)) {
            result.status = Status::ReadError;
            result.error = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
            return result;
        }
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.status = Status::ReadError;
        result.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return result;
    }
    QString error;
    std::optional<AlarmList> alarms = CalendarStreamReader::read(file, keepFrom, &error);
    if (!alarms) {
        result.status = Status::ReadError;
        result.error = QStringLiteral("cannot read %1: %2").arg(path, error);
        return result;
    }
    result.alarms = std::move(*alarms);
    return result;
}
