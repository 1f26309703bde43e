#pragma once

#include "base/outcome.h"
#include "calendar/alarm_horizon.h"
#include "calendar/calendar_file.h"
#include "calendar/calendar_reader.h"
#include "calendar/read_options.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The last read of one calendar file, kept so that a reload of a file that has not changed
// parses nothing: a large calendar is read again every five minutes, and almost always
// unchanged. The file counts as unchanged while its stamp (CalendarFile::Stamp) stays the
// same; asked to, the content is compared too, by a hash of the bytes kept from the read, so
// that a rewrite of the same size within the same clock tick is seen as well.
//
// What an unchanged file gives at a later horizon is what a full read would give then. A full
// read looks at repeating events a day further ahead than asked (kSeriesAheadSecs) and keeps
// every alarm it made; a later load takes from these the alarms of its own horizon: none
// before its keepFrom, none of a series beyond its seriesUntil, and of a series' alarms missed
// before its present only the latest, as the reader chooses them. All of those are among what
// was kept as long as the later horizon starts no earlier and its series end no later than the
// read's; otherwise the file is read again. So is it when the options, the way a missing file
// is treated or the system's time zone differ from the read's.
//
// The problems returned are the last full read's: the faults of reading (CalendarProblem::
// isReadingFault) do not depend on the horizon; whether an event's alarms are all past or
// beyond the horizon is as of that read.
class KeptCalendarRead
{
public:
    // How the bytes become alarms; CalendarReader::readAlarms unless a test counts the calls.
    using Parse = std::function<CalendarReader::Alarms(
        QByteArrayView text, const AlarmHorizon &horizon, const ReadOptions &options)>;
    KeptCalendarRead();
    explicit KeptCalendarRead(Parse parse);

    // How far beyond a load's seriesUntil a full read expands repeating events: the loads of
    // the following day need no read of an unchanged file.
    static constexpr qint64 kSeriesAheadSecs = 24 * 3600;

    enum class Compare
    {
        Stamp,  // the stamp alone: the reload every five minutes
        Content // the stamp and the bytes: a change was seen on disk, or the user asked
    };
    // As CalendarReader::loadFile(path, horizon, createIfMissing, options), reading the file
    // only when it changed. A failure forgets what was kept.
    Outcome<CalendarReader::Alarms> load(const QString &path, const AlarmHorizon &horizon,
                                         Compare compare = Compare::Stamp,
                                         bool createIfMissing = true,
                                         const ReadOptions &options = {});
    void forget() { m_kept.reset(); }
    // The name the alarms it gives carry as their source's (AlarmEntry::source), set on them
    // once, when they are read: a list served again then needs no change to join a set of
    // calendars (CalendarSet::combine), and stays shared. A new name is a new read.
    void setSourceName(const QString &name) { m_sourceName = name; }

private:
    struct Kept
    {
        QString path;
        QString sourceName;
        bool createIfMissing = true;
        ReadOptions options;
        QByteArray zone;
        CalendarFile::Stamp stamp;
        quint64 hash = 0;
        AlarmHorizon readFor; // widened
        // What the full read made, never changed: every later horizon's alarms are among them.
        CalendarReader::Alarms read;
        // What the last load was given, and which of the read's alarms those are: while the
        // same ones are chosen, the same list serves, shared and not copied.
        std::vector<bool> chosen;
        AlarmList served;
    };
    bool mayServe(const QString &path, const AlarmHorizon &horizon, bool createIfMissing,
                  const ReadOptions &options, const QByteArray &zone) const;
    Outcome<CalendarReader::Alarms> parse(const QString &path, CalendarFile::Contents contents,
                                          const AlarmHorizon &horizon, bool createIfMissing,
                                          const ReadOptions &options, QByteArray zone);
    // The alarms of the kept read that a full read at horizon gives.
    CalendarReader::Alarms serve(const AlarmHorizon &horizon);

    Parse m_parse;
    QString m_sourceName;
    std::optional<Kept> m_kept;
};
