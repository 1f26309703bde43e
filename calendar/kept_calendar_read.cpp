#include "calendar/kept_calendar_read.h"

#include <QHashFunctions>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

quint64 hashOf(QByteArrayView bytes)
{
    return quint64(qHashBits(bytes.data(), size_t(bytes.size()), 0x9e3779b97f4a7c15u));
}

// The horizon a full read is made for: its series reach a day further.
AlarmHorizon widened(AlarmHorizon horizon)
{
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    if (horizon.seriesUntil != lowest
        && horizon.seriesUntil <= AlarmHorizon::kNoLimit - KeptCalendarRead::kSeriesAheadSecs)
        horizon.seriesUntil += KeptCalendarRead::kSeriesAheadSecs;
    return horizon;
}

} // namespace

KeptCalendarRead::KeptCalendarRead()
    : KeptCalendarRead(
        [](QByteArrayView text, const AlarmHorizon &horizon, const ReadOptions &options) {
            return CalendarReader::readAlarms(text, horizon, options);
        })
{
}

KeptCalendarRead::KeptCalendarRead(Parse parse) : m_parse(std::move(parse)) {}

bool KeptCalendarRead::mayServe(const QString &path, const AlarmHorizon &horizon,
                                bool createIfMissing, const ReadOptions &options,
                                const QByteArray &zone) const
{
    if (!m_kept)
        return false;
    const Kept &kept = *m_kept;
    const AlarmHorizon &was = kept.readFor;
    // A read that kept everything (no keepFrom) looked at no series: it holds none of their
    // alarms for a load that has a keepFrom.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    if (was.keepFrom == lowest && horizon.keepFrom != lowest)
        return false;
    return kept.path == path && kept.sourceName == m_sourceName
           && kept.createIfMissing == createIfMissing && kept.options == options
           && kept.zone == zone && horizon.keepFrom >= was.keepFrom && horizon.now >= was.now
           && horizon.seriesUntil <= was.seriesUntil && horizon.until == was.until;
}

Outcome<CalendarReader::Alarms> KeptCalendarRead::load(const QString &path,
                                                       const AlarmHorizon &horizon, Compare compare,
                                                       bool createIfMissing,
                                                       const ReadOptions &options)
{
    // Local readings of zoned times follow the system's zone: a new zone is a new read.
    QByteArray zone = QTimeZone::systemTimeZoneId();
    const bool servable = mayServe(path, horizon, createIfMissing, options, zone);
    if (servable) {
        const std::optional<CalendarFile::Stamp> stamp = CalendarFile::stamp(path);
        if (stamp && *stamp == m_kept->stamp && compare == Compare::Stamp)
            return Outcome<CalendarReader::Alarms>::success(serve(horizon));
    }
    Outcome<CalendarFile::Contents> file = CalendarFile::read(path, createIfMissing);
    if (!file) {
        m_kept.reset();
        return Outcome<CalendarReader::Alarms>::failure(file.reason());
    }
    if (servable && file->stamp && *file->stamp == m_kept->stamp
        && hashOf(file->bytes) == m_kept->hash)
        return Outcome<CalendarReader::Alarms>::success(serve(horizon));
    return parse(path, std::move(file.value()), horizon, createIfMissing, options, std::move(zone));
}

Outcome<CalendarReader::Alarms> KeptCalendarRead::parse(const QString &path,
                                                        CalendarFile::Contents contents,
                                                        const AlarmHorizon &horizon,
                                                        bool createIfMissing,
                                                        const ReadOptions &options, QByteArray zone)
{
    m_kept.reset();
    // A file just made empty has no stamp to keep; it is read again next time.
    const auto named = [this](CalendarReader::Alarms alarms) {
        if (!m_sourceName.isEmpty()) {
            for (AlarmEntry &entry : alarms.alarms)
                entry.source = m_sourceName;
        }
        return alarms;
    };
    if (contents.created || !contents.stamp) {
        CalendarReader::Alarms alarms = named(m_parse(contents.bytes, horizon, options));
        alarms.fileCreated = contents.created;
        return Outcome<CalendarReader::Alarms>::success(std::move(alarms));
    }
    const AlarmHorizon readFor = widened(horizon);
    CalendarReader::Alarms alarms = named(m_parse(contents.bytes, readFor, options));
    const quint64 hash = hashOf(contents.bytes);
    m_kept = Kept{path,
                  m_sourceName,
                  createIfMissing,
                  options,
                  std::move(zone),
                  *contents.stamp,
                  hash,
                  readFor,
                  std::move(alarms),
                  {},
                  {}};
    return Outcome<CalendarReader::Alarms>::success(serve(horizon));
}

CalendarReader::Alarms KeptCalendarRead::serve(const AlarmHorizon &horizon)
{
    Kept &kept = *m_kept;
    // Only read: a list shared with what an earlier load gave must not be detached (copied).
    const AlarmList &all = kept.read.alarms;
    const qint64 limit = std::min(horizon.seriesUntil, horizon.until);
    // As the reader chooses: nothing before keepFrom, no series' alarm beyond its horizon, and
    // of a series' alarms missed before the present only the latest. The read's are in the
    // order of their moments (the legacy layout has no series), so the latest comes first from
    // the end.
    std::vector<bool> chosen(size_t(all.size()));
    QSet<QString> missedSeries;
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        const AlarmEntry &entry = all.at(i);
        const qint64 at = entry.alarmTime.secs();
        bool take = at >= horizon.keepFrom;
        if (take && !entry.seriesKey.isEmpty()) {
            if (at > limit) {
                take = false;
            } else if (at < horizon.now) {
                const qsizetype before = missedSeries.size();
                missedSeries.insert(entry.seriesKey);
                take = missedSeries.size() > before;
            }
        }
        chosen[size_t(i)] = take;
    }
    if (chosen != kept.chosen) {
        qsizetype count = 0;
        for (const bool take : chosen)
            count += take ? 1 : 0;
        AlarmList served;
        served.reserve(count);
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (chosen[size_t(i)])
                served.append(all.at(i));
        }
        kept.served = std::move(served);
        kept.chosen = std::move(chosen);
    }
    CalendarReader::Alarms out;
    out.layout = kept.read.layout;
    out.problems = kept.read.problems;
    out.alarms = kept.served;
    return out;
}
