#pragma once

#include "calendar/alarm_entry.h"
#include "calendar/alarm_horizon.h"
#include "calendar/calendar_problem.h"
#include "calendar/calendar_source.h"
#include "calendar/kept_calendar_read.h"
#include "calendar/read_options.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Several calendars read as one: files and folders of files (see CalendarSource), each file
// through CalendarReader, their alarms in one list. An event that two of them hold fires
// once: an alarm of a file is left out where an earlier file (of an earlier source, or earlier
// in the same folder) gave one with the same UID, moment, summary, member and addresses, as
// the same alarm of the same occurrence gives them. Alarms of events without a UID are never
// taken for one another. A source or a file that cannot be read costs only its own alarms.
// Besides files and folders, a source may be calendar texts read elsewhere (a calendar on a
// server), and each source may have its alarms turned off or its mail left out.
class CalendarSet
{
public:
    // What the user chose for one source's alarms.
    struct Options
    {
        ReadOptions read; // handed to the reader: the default alarm
        // Off: the source is read and its alarms counted, but it gives the list none.
        bool alarms = true;
        // Off: its alarms keep their moments and windows but mail nobody. Two alarms are still
        // taken for the same one by the addresses their calendars give them.
        bool mail = true;
        friend bool operator==(const Options &, const Options &) = default;
    };
    // One source to read: a file or a folder at its location, or texts (set) read elsewhere,
    // named by source.
    struct Input
    {
        CalendarSource source;
        Options options = {};
        std::optional<QList<QByteArray>> texts = {};
    };
    static Input textsInput(const QString &name, QList<QByteArray> texts, const Options &options);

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
        qsizetype files = 0;  // calendar files read: a file's one, a folder's, or texts
        qsizetype alarms = 0; // the alarms it gave the list
        // The alarms it held that its options kept out of the list (alarms turned off).
        qsizetype withheld = 0;
        Options options = {};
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

    // One source as read, before it joins a list: what a caller keeps of a source it reads
    // less often than the others (texts that did not change). Its state's alarm counts are
    // made by combine().
    struct SourceRead
    {
        SourceState state;
        QList<AlarmList> files; // each file's or text's alarms, as its reader gave them
    };

    // Sources are only read: a missing file is not created. An address fails: its texts are
    // read elsewhere and handed in as texts.
    // A file's source read through kept (when given) parses nothing while the file stays the
    // same (see KeptCalendarRead); other kinds make kept forget its read.
    static SourceRead readSource(const Input &input, const AlarmHorizon &horizon,
                                 KeptCalendarRead *kept = nullptr,
                                 KeptCalendarRead::Compare compare = {});
    // Sources read before, in the order given, made one list as read() makes it.
    static Alarms combine(QList<SourceRead> reads);
    static Alarms read(const QList<Input> &inputs, const AlarmHorizon &horizon);
    // options go to every file of every source (see ReadOptions).
    static Alarms read(const QList<CalendarSource> &sources, const AlarmHorizon &horizon,
                       const ReadOptions &options = {});
};
