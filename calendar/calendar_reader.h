#pragma once

#include "base/outcome.h"
#include "calendar/alarm_entry.h"
#include "calendar/alarm_horizon.h"
#include "calendar/calendar_problem.h"
#include "calendar/read_options.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

// Reads the user's calendar file and collects the alarms still to come. Two layouts are
// read, told apart by the file's own lines: the standard one of RFC 5545, which calendar
// programs and web calendars write, and the calendar application's own, where every property
// name stands alone on its line.
class CalendarReader
{
public:
    enum class Layout
    {
        Legacy,
        Standard
    };
    static Layout detectLayout(QByteArrayView text);

    struct Alarms
    {
        Layout layout = Layout::Legacy;
        AlarmList alarms;
        CalendarProblems problems; // the events and tasks that give no alarm, or not all
        bool fileCreated = false;  // loadFile found no file and made it empty
    };
    // options are the calendar's own choices (see ReadOptions); the defaults read the file as
    // it stands.
    static Alarms readAlarms(QByteArrayView text, const AlarmHorizon &horizon,
                             const ReadOptions &options = {});
    static Alarms readAlarms(QByteArrayView text, const QDateTime &keepFrom,
                             const ReadOptions &options = {})
    {
        return readAlarms(text, AlarmHorizon::from(keepFrom), options);
    }

    // Reads the file at path (see CalendarFile: a missing file is created empty when asked
    // to, and yields no alarms). The reason of a file that cannot be read names its path; an
    // empty path is one of those.
    static Outcome<Alarms> loadFile(const QString &path, const AlarmHorizon &horizon,
                                    bool createIfMissing = true, const ReadOptions &options = {});
    static Outcome<Alarms> loadFile(const QString &path, const QDateTime &keepFrom,
                                    const ReadOptions &options = {})
    {
        return loadFile(path, AlarmHorizon::from(keepFrom), true, options);
    }

    // For a caller that has just replaced one load's alarms with the next: the memory the old
    // ones held, in many small blocks, goes back to the system instead of staying with the
    // process until the next load needs it again.
    static void returnFreedMemory();
};
