#include "calendar/calendar_set.h"

#include "calendar/calendar_folder.h"
#include "calendar/calendar_reader.h"
#include "calendar/time_zones.h"

#include <QHash>

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <vector>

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
    // left out. Without mail, the alarms kept lose their addresses in take(): until then they
    // are told apart by the addresses their calendar gave them, as the same event elsewhere.
    qsizetype addFile(AlarmList alarms, const QString &sourceName, bool mail = true);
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
    // Of each alarm of m_alarms, whether it goes without mail; kept once one does.
    std::vector<bool> m_withoutMail;
    bool m_anyWithoutMail = false;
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

qsizetype Merge::addFile(AlarmList alarms, const QString &sourceName, bool mail)
{
    // A list read earlier and served again carries its name already (see KeptCalendarRead):
    // it is looked at without writing, so that it stays shared rather than copied.
    const auto named = std::find_if(alarms.cbegin(), alarms.cend(),
                                    [&](const AlarmEntry &e) { return e.source != sourceName; });
    for (qsizetype i = named - alarms.cbegin(); i < alarms.size(); ++i)
        alarms[i].source = sourceName;
    const qsizetype file = m_files++;
    if (!mail && !m_anyWithoutMail) {
        m_anyWithoutMail = true;
        m_withoutMail.assign(size_t(m_alarms.size()), false);
    }
    const auto markMail = [&] {
        if (m_anyWithoutMail)
            m_withoutMail.resize(size_t(m_alarms.size()), !mail);
    };
    if (file == 0) {
        // Nothing to leave out, and, until a second file comes, nothing to remember.
        m_alarms = std::move(alarms);
        markMail();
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
    markMail();
    return leftOut;
}

AlarmList Merge::take()
{
    m_given.clear();
    for (size_t i = 0; i < m_withoutMail.size(); ++i) {
        if (m_withoutMail[i])
            m_alarms[qsizetype(i)].addresses.clear();
    }
    m_withoutMail.clear();
    // One file's order is its reader's; several files' alarms are put in the order of their
    // moments, which the 14 digits keep, as the earlier file's first at one moment.
    if (m_files > 1) {
        std::stable_sort(
            m_alarms.begin(), m_alarms.end(),
            [](const AlarmEntry &a, const AlarmEntry &b) { return a.alarmTime < b.alarmTime; });
    }
    return std::move(m_alarms);
}

// Reads one file of read's source.
void readFile(const QString &path, const AlarmHorizon &horizon, CalendarSet::SourceRead &read,
              KeptCalendarRead *kept = nullptr, KeptCalendarRead::Compare compare = {})
{
    CalendarSet::SourceState &state = read.state;
    if (kept)
        kept->setSourceName(state.source.name());
    Outcome<CalendarReader::Alarms> loaded =
        kept ? kept->load(path, horizon, compare, false, read.state.options.read)
             : CalendarReader::loadFile(path, horizon, false, read.state.options.read);
    if (!loaded.ok()) {
        if (state.source.kind() == CalendarSource::Kind::Folder)
            state.unreadable.append(loaded.reason());
        else
            state.failure = loaded.reason();
        return;
    }
    ++state.files;
    read.files.append(std::move(loaded->alarms));
    if (!loaded->problems.isEmpty())
        state.problems.append({path, std::move(loaded->problems)});
}

} // namespace

bool CalendarSet::Alarms::complete() const
{
    return std::all_of(sources.cbegin(), sources.cend(), [](const SourceState &state) {
        return state.read() && state.unreadable.isEmpty();
    });
}

CalendarSet::Input CalendarSet::textsInput(const QString &name, QList<QByteArray> texts,
                                           const Options &options)
{
    return Input{CalendarSource::parse(name), options, std::move(texts)};
}

CalendarSet::SourceRead CalendarSet::readSource(const Input &input, const AlarmHorizon &horizon,
                                                KeptCalendarRead *kept,
                                                KeptCalendarRead::Compare compare)
{
    if (kept && (input.texts || input.source.kind() != CalendarSource::Kind::File))
        kept->forget();
    const TimeZones::LocalTimeHeld localTime;
    SourceRead read;
    SourceState &state = read.state;
    state.source = input.source;
    state.options = input.options;
    if (input.texts) {
        // Texts are named by their source, and by their place among several.
        const QList<QByteArray> &texts = *input.texts;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            CalendarReader::Alarms alarms =
                CalendarReader::readAlarms(texts[i], horizon, input.options.read);
            ++state.files;
            read.files.append(std::move(alarms.alarms));
            if (!alarms.problems.isEmpty()) {
                const QString name =
                    texts.size() == 1
                        ? input.source.name()
                        : QStringLiteral("%1 #%2").arg(input.source.name()).arg(i + 1);
                state.problems.append({name, std::move(alarms.problems)});
            }
        }
        return read;
    }
    switch (input.source.kind()) {
    case CalendarSource::Kind::Address:
        state.failure = QStringLiteral("reading calendars from an address is not supported yet: %1")
                            .arg(input.source.location());
        break;
    case CalendarSource::Kind::File:
        readFile(input.source.location(), horizon, read, kept, compare);
        break;
    case CalendarSource::Kind::Folder: {
        Outcome<CalendarFolder::Listing> listing = CalendarFolder::list(input.source.location());
        if (!listing.ok()) {
            state.failure = listing.reason();
            break;
        }
        state.unreadable = std::move(listing->failures);
        for (const QString &file : std::as_const(listing->files))
            readFile(file, horizon, read);
        break;
    }
    }
    return read;
}

CalendarSet::Alarms CalendarSet::combine(QList<SourceRead> reads)
{
    Alarms out;
    Merge merge;
    for (SourceRead &read : reads) {
        SourceState &state = out.sources.emplace_back(std::move(read.state));
        state.alarms = state.alreadyListed = state.withheld = 0;
        for (AlarmList &file : read.files) {
            const qsizetype count = file.size();
            if (!state.options.alarms) {
                state.withheld += count;
                continue;
            }
            const qsizetype leftOut =
                merge.addFile(std::move(file), state.source.name(), state.options.mail);
            state.alarms += count - leftOut;
            state.alreadyListed += leftOut;
        }
    }
    out.alarms = merge.take();
    return out;
}

CalendarSet::Alarms CalendarSet::read(const QList<Input> &inputs, const AlarmHorizon &horizon)
{
    // One local time for all the files, as for one file.
    const TimeZones::LocalTimeHeld localTime;
    QList<SourceRead> reads;
    reads.reserve(inputs.size());
    for (const Input &input : inputs)
        reads.append(readSource(input, horizon));
    return combine(std::move(reads));
}

CalendarSet::Alarms CalendarSet::read(const QList<CalendarSource> &sources,
                                      const AlarmHorizon &horizon, const ReadOptions &options)
{
    QList<Input> inputs;
    inputs.reserve(sources.size());
    for (const CalendarSource &source : sources)
        inputs.append(Input{source, Options{options}});
    return read(inputs, horizon);
}
