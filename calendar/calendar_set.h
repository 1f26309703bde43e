#pragma once

#include "calendar/alarm_entry.h"
#include "calendar/alarm_horizon.h"
#include "calendar/calendar_problem.h"
#include "calendar/calendar_source.h"
#include "calendar/read_options.h"

#include <QList>
#include <QString>
#include <QStringList>

// Several calendars read as one: files and folders of files (see CalendarSource), each file
// through CalendarReader, their alarms in one list. An event that two of them hold fires
// once: an alarm of a file is left out where an earlier file (of an earlier source, or earlier
// in the same folder) gave one with the same UID, moment, summary, member and addresses, as
// the same alarm of the same occurrence gives them. Alarms of events without a UID are never
// taken for one another. A source or a file that cannot be read costs only its own alarms.
class CalendarSet
{
public:
    // The events and tasks of one file that give no alarm, or not all (see CalendarProblem).
    struct FileProblems
    {
        QString path;
        CalendarProblems problems;
    };
    // How one source was read.
    struct SourceState
    {
        CalendarSource source;
        // Why it could not be read at all; empty when it was.
        QString failure;
        qsizetype files = 0;  // calendar files read: a file's one, or a folder's
        qsizetype alarms = 0; // the alarms it gave the list
        // Its alarms that an earlier file gave the list already.
        qsizetype alreadyListed = 0;
        // A folder's files and subfolders that could not be read, each reason naming its path.
        QStringList unreadable;
        // Of each of its files that has any, in the order read.
        QList<FileProblems> problems;

        bool read() const { return failure.isEmpty(); }
    };
    struct Alarms
    {
        // One file's alarms in the order its reader gives them (see CalendarReader); those of
        // several files by their moments, alarms of one moment in the order of the sources
        // and, within a folder, of its files. Each knows its source by name.
        AlarmList alarms;
        QList<SourceState> sources; // in the order given
        // Every source read, and every file and subfolder in them.
        bool complete() const;
    };

    // Sources are only read: a missing file is not created. An address fails, as none is read
    // yet. options go to every file of every source (see ReadOptions).
    static Alarms read(const QList<CalendarSource> &sources, const AlarmHorizon &horizon,
                       const ReadOptions &options = {});
};
