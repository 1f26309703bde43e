#include "calendar/calendar_set.h"

#include "calendar/calendar_folder.h"
#include "calendar/calendar_reader.h"
#include "calendar/time_zones.h"

#include <QHash>

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace {

// What makes two alarms the same: one alarm of one occurrence of one event gives them all
// alike, whichever calendar holds the event.
auto sameAlarmKey(const AlarmEntry &e)
{
    return std::tie(e.uid, e.alarmTime, e.summary, e.member, e.addresses);
}

// The alarms of the files read so far, with the file each came from, for leaving out what an
// earlier file gave already.
class Merge
{
public:
    // Appends the alarms of one file, less those an earlier file gave; returns how many were
    // left out.
    qsizetype addFile(AlarmList alarms, const QString &sourceName);
    AlarmList take();

private:
    // Whether the alarm at index, of file, is one an earlier file gave; remembered if not.
    bool givenBefore(qsizetype index, qsizetype file);

    struct Key
    {
        const AlarmList *list;
        qsizetype index;
    };
    struct KeyHash
    {
        size_t operator()(const Key &key) const
        {
            return std::apply([](const auto &...field) { return qHashMulti(0, field...); },
                              sameAlarmKey((*key.list)[key.index]));
        }
    };
    struct KeyEqual
    {
        bool operator()(const Key &a, const Key &b) const
        {
            return sameAlarmKey((*a.list)[a.index]) == sameAlarmKey((*b.list)[b.index]);
        }
    };

    AlarmList m_alarms;
    qsizetype m_files = 0;
    // By the alarm first given, the file that gave it.
    std::unordered_map<Key, qsizetype, KeyHash, KeyEqual> m_given;
};

bool Merge::givenBefore(qsizetype index, qsizetype file)
{
    // Without a UID nothing tells that two alarms are of one event.
    if (m_alarms[index].uid.isEmpty())
        return false;
    const auto [given, first] = m_given.try_emplace(Key{&m_alarms, index}, file);
    return !first && given->second != file;
}

qsizetype Merge::addFile(AlarmList alarms, const QString &sourceName)
{
    for (AlarmEntry &entry : alarms)
        entry.source = sourceName;
    const qsizetype file = m_files++;
    if (file == 0) {
        // Nothing to leave out, and, until a second file comes, nothing to remember.
        m_alarms = std::move(alarms);
        return 0;
    }
    if (file == 1) {
        for (qsizetype i = 0; i < m_alarms.size(); ++i)
            givenBefore(i, 0);
    }
    qsizetype leftOut = 0;
    for (AlarmEntry &entry : alarms) {
        m_alarms.append(std::move(entry));
        if (givenBefore(m_alarms.size() - 1, file)) {
            m_alarms.removeLast();
            ++leftOut;
        }
    }
    return leftOut;
}

AlarmList Merge::take()
{
    m_given.clear();
    // One file's order is its reader's; several files' alarms are put in the order of their
    // moments, which the 14 digits keep, as the earlier file's first at one moment.
    if (m_files > 1) {
        std::stable_sort(
            m_alarms.begin(), m_alarms.end(),
            [](const AlarmEntry &a, const AlarmEntry &b) { return a.alarmTime < b.alarmTime; });
    }
    return std::move(m_alarms);
}

// Reads one file of state's source into merge.
void readFile(const QString &path, const AlarmHorizon &horizon, const ReadOptions &options,
              CalendarSet::SourceState &state, Merge &merge)
{
    Outcome<CalendarReader::Alarms> read = CalendarReader::loadFile(path, horizon, false, options);
    if (!read.ok()) {
        if (state.source.kind() == CalendarSource::Kind::Folder)
            state.unreadable.append(read.reason());
        else
            state.failure = read.reason();
        return;
    }
    ++state.files;
    const qsizetype count = read->alarms.size();
    const qsizetype leftOut = merge.addFile(std::move(read->alarms), state.source.name());
    state.alarms += count - leftOut;
    state.alreadyListed += leftOut;
    if (!read->problems.isEmpty())
        state.problems.append({path, std::move(read->problems)});
}

} // namespace

bool CalendarSet::Alarms::complete() const
{
    return std::all_of(sources.cbegin(), sources.cend(), [](const SourceState &state) {
        return state.read() && state.unreadable.isEmpty();
    });
}

CalendarSet::Alarms CalendarSet::read(const QList<CalendarSource> &sources,
                                      const AlarmHorizon &horizon, const ReadOptions &options)
{
    // One local time for all the files, as for one file.
    const TimeZones::LocalTimeHeld localTime;
    Alarms out;
    Merge merge;
    for (const CalendarSource &source : sources) {
        SourceState &state = out.sources.emplace_back();
        state.source = source;
        switch (source.kind()) {
        case CalendarSource::Kind::Address:
            state.failure =
                QStringLiteral("reading calendars from an address is not supported yet: %1")
                    .arg(source.location());
            break;
        case CalendarSource::Kind::File:
            readFile(source.location(), horizon, options, state, merge);
            break;
        case CalendarSource::Kind::Folder: {
            Outcome<CalendarFolder::Listing> listing = CalendarFolder::list(source.location());
            if (!listing.ok()) {
                state.failure = listing.reason();
                break;
            }
            state.unreadable = std::move(listing->failures);
            for (const QString &file : std::as_const(listing->files))
                readFile(file, horizon, options, state, merge);
            break;
        }
        }
    }
    out.alarms = merge.take();
    return out;
}
