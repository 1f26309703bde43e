#include "calendar/component_collector.h"

#include "calendar/alarm_maker.h"
#include "calendar/content_line.h"
#include "calendar/key_order.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace standard_reader {

namespace {

using std::string_view;
using Reason = CalendarProblem::Reason;

// A whole number as SEQUENCE writes it; anything else counts as 0, the first version.
qint64 sequenceOf(string_view text)
{
    size_t i = text.starts_with('+') ? 1 : 0;
    if (i == text.size())
        return 0;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        value = std::min<qint64>(value * 10 + (text[i] - '0'), std::numeric_limits<int>::max());
    }
    return value;
}

// A DTSTAMP or LAST-MODIFIED as a number that orders as the moments do: producers write both
// in UTC, so the readings are compared as written. One that is not there, or cannot be read,
// is older than any.
qint64 stampOf(const TimeValue &value)
{
    return value.usable() ? value.wall : std::numeric_limits<qint64>::min();
}

// What a component's own lines say of which version it is, read again from its text: only
// for the few components whose UID another one shares, so that the many others cost nothing.
struct VersionLines
{
    std::string uid;
    TimeValue recurrenceId;
    qint64 sequence = 0;
    qint64 stamp = std::numeric_limits<qint64>::min();
    qint64 modified = std::numeric_limits<qint64>::min();

    // Its own properties, not those of its alarms or other parts within.
    static VersionLines of(string_view component)
    {
        VersionLines version;
        UnfoldedLines lines(component);
        string_view raw;
        ContentLine line;
        int depth = 0;
        while (lines.next(&raw)) {
            if (!ContentLine::parse(raw, &line))
                continue;
            if (line.is("BEGIN"))
                ++depth;
            else if (line.is("END"))
                --depth;
            else if (depth != 1)
                continue;
            else if (line.is("UID"))
                version.uid = line.value;
            else if (line.is("RECURRENCE-ID"))
                version.recurrenceId = timeValue(line, line.value);
            else if (line.is("SEQUENCE"))
                version.sequence = sequenceOf(line.value);
            else if (line.is("DTSTAMP"))
                version.stamp = stampOf(timeValue(line, line.value));
            else if (line.is("LAST-MODIFIED"))
                version.modified = stampOf(timeValue(line, line.value));
        }
        return version;
    }
    // Whether the two are versions of one component: one UID, one RECURRENCE-ID or none.
    bool sameComponent(const VersionLines &other) const
    {
        const TimeValue &a = recurrenceId, &b = other.recurrenceId;
        return uid == other.uid && a.form == b.form && a.unreadable == b.unreadable
               && a.wall == b.wall && a.tzid == b.tzid;
    }
    // Below 0 when this version is older than other, above when newer, 0 when nothing tells
    // them apart.
    int compare(const VersionLines &other) const
    {
        const auto order = [](qint64 x, qint64 y) { return x < y ? -1 : x > y ? 1 : 0; };
        if (const int bySequence = order(sequence, other.sequence))
            return bySequence;
        if (const int byStamp = order(stamp, other.stamp))
            return byStamp;
        return order(modified, other.modified);
    }
};

// Whether two components say the same, line for line, however their lines are folded or end.
bool sameLines(string_view a, string_view b)
{
    UnfoldedLines linesOfA(a), linesOfB(b);
    string_view lineOfA, lineOfB;
    for (;;) {
        const bool moreOfA = linesOfA.next(&lineOfA);
        if (moreOfA != linesOfB.next(&lineOfB))
            return false;
        if (!moreOfA)
            return true;
        if (lineOfA != lineOfB)
            return false;
    }
}

class Collector
{
public:
    Collector(AlarmMaker &maker, CalendarProblems &problems) : m_maker(maker), m_problems(problems)
    {
    }
    void read(string_view text);

private:
    // Events written without the calendar around them are read all the same, so the top
    // level and the inside of a VCALENDAR are one place.
    enum class Where
    {
        Calendar,
        TimeZone,
        Event,
        Alarm
    };
    // Whether a line so named can change anything where the reader is: BEGIN and END always,
    // and the properties eventProperty and alarmProperty read, in an event or an alarm. The
    // others are passed over unparsed (see UnfoldedLines::nextWanted); these lists must be
    // kept in step with those two.
    bool wanted(string_view name) const;
    void eventProperty(const ContentLine &line);
    void alarmProperty(const ContentLine &line);
    // componentText: from its BEGIN line to its END line.
    void endOfEvent(string_view componentText);
    // Where a component's record went: made at once, or kept in one of the lists for the end.
    enum class Held
    {
        Made,
        Waiting,
        Master,
        Override
    };
    // A component with a UID, as read: where its text is and where it went.
    struct Version
    {
        size_t key = 0; // a hash of the UID and RECURRENCE-ID
        string_view text;
        Held held = Held::Made;
        size_t index = 0;          // in its list, for a kept one
        AlarmMaker::Made from, to; // what it made, for one made at once
    };
    void place(Version *version);
    // Of the components of one UID and RECURRENCE-ID, those that count; the others are
    // superseded. Done once all are read: most files hold each component once, and then the
    // only cost is a hash each.
    void resolveVersions();
    // versions: indices into m_versions, in the file's order, with what their lines say.
    void resolveVersionsOf(const std::vector<std::pair<size_t, VersionLines>> &versions);
    // A version that a newer one replaces: what it made is withdrawn, a kept one marked.
    void supersede(const Version &version);
    // The event being read has no END line; it is not read, and that is said.
    void notEnded();
    void finish();

    AlarmMaker &m_maker;
    CalendarProblems &m_problems;
    Where m_where = Where::Calendar;
    int m_unknownDepth = 0; // inside components that are not read, within m_where
    size_t m_zoneStart = 0;
    EventRecord m_event;
    AlarmRecord *m_alarm = nullptr;
    std::string m_text; // scratch for unescaping

    std::vector<EventRecord> m_masters;
    std::vector<EventRecord> m_overrides;
    std::vector<EventRecord> m_waiting; // naming zones the file may define further on
    size_t m_eventStart = 0;            // where the event being read begins in the text
    std::vector<Version> m_versions;
};

bool Collector::wanted(string_view name) const
{
    if (equalsIgnoringCase(name, "BEGIN") || equalsIgnoringCase(name, "END"))
        return true;
    if (m_unknownDepth > 0)
        return false;
    if (m_where == Where::Event) {
        switch (name.size()) {
        case 3:
            return equalsIgnoringCase(name, "UID") || equalsIgnoringCase(name, "DUE");
        case 5:
            return equalsIgnoringCase(name, "DTEND") || equalsIgnoringCase(name, "RRULE")
                   || equalsIgnoringCase(name, "RDATE");
        case 6:
            return equalsIgnoringCase(name, "STATUS") || equalsIgnoringCase(name, "EXDATE");
        case 7:
            return equalsIgnoringCase(name, "SUMMARY") || equalsIgnoringCase(name, "DTSTART");
        case 8:
            return equalsIgnoringCase(name, "DURATION");
        case 13:
            return equalsIgnoringCase(name, "RECURRENCE-ID");
        default:
            return false;
        }
    }
    if (m_where == Where::Alarm) {
        return equalsIgnoringCase(name, "TRIGGER") || equalsIgnoringCase(name, "ACTION")
               || equalsIgnoringCase(name, "ATTENDEE");
    }
    return false; // the calendar's own properties, and a zone's, which libical reads
}

void Collector::read(string_view text)
{
    UnfoldedLines lines(text);
    string_view raw;
    ContentLine line;
    const auto wantedHere = [this](string_view name) { return wanted(name); };
    while (lines.nextWanted(&raw, wantedHere)) {
        if (!ContentLine::parse(raw, &line))
            continue;
        const bool begin = line.is("BEGIN");
        const bool end = !begin && line.is("END");
        if (!begin && !end) {
            if (m_unknownDepth > 0)
                continue;
            if (m_where == Where::Event)
                eventProperty(line);
            else if (m_where == Where::Alarm)
                alarmProperty(line);
            continue;
        }
        const string_view name = line.value;
        if (m_unknownDepth > 0) {
            m_unknownDepth += begin ? 1 : -1;
            continue;
        }
        const bool event = equalsIgnoringCase(name, "VEVENT");
        const bool task = equalsIgnoringCase(name, "VTODO");
        if (begin && (event || task) && (m_where == Where::Event || m_where == Where::Alarm)) {
            // A component that never ended: it is not read, and the new one is.
            notEnded();
            m_where = Where::Calendar;
        }
        switch (m_where) {
        case Where::Calendar:
            if (begin && equalsIgnoringCase(name, "VCALENDAR")) {
                // The calendar's own BEGIN and END change nothing.
            } else if (begin && (event || task)) {
                m_event.clear();
                m_event.task = task;
                m_event.line = lines.lineNumber();
                m_eventStart = lines.lineStart();
                m_where = Where::Event;
            } else if (begin && equalsIgnoringCase(name, "VTIMEZONE")) {
                m_zoneStart = lines.lineStart();
                m_where = Where::TimeZone;
            } else if (begin) {
                m_unknownDepth = 1;
            }
            break;
        case Where::TimeZone:
            // Its STANDARD and DAYLIGHT parts go to libical with it.
            if (end && equalsIgnoringCase(name, "VTIMEZONE")) {
                m_maker.addZone(QByteArrayView(text.data() + m_zoneStart,
                                               qsizetype(lines.lineEnd() - m_zoneStart)));
                m_where = Where::Calendar;
            }
            break;
        case Where::Event:
            if (begin && equalsIgnoringCase(name, "VALARM")) {
                m_alarm = &m_event.newAlarm();
                m_where = Where::Alarm;
            } else if (begin) {
                m_unknownDepth = 1;
            } else if ((event && !m_event.task) || (task && m_event.task)) {
                endOfEvent(text.substr(m_eventStart, lines.lineEnd() - m_eventStart));
                m_where = Where::Calendar;
            }
            break;
        case Where::Alarm:
            if (begin)
                m_unknownDepth = 1;
            else if (equalsIgnoringCase(name, "VALARM"))
                m_where = Where::Event;
            break;
        }
    }
    if (m_where == Where::Event || m_where == Where::Alarm) {
        notEnded();
    }
    finish();
}

void Collector::eventProperty(const ContentLine &line)
{
    const string_view name = line.name;
    switch (name.size()) {
    case 3:
        if (line.is("UID"))
            m_event.uid = line.value;
        else if (line.is("DUE") && m_event.task)
            m_event.end = timeValue(line, line.value);
        break;
    case 5:
        if (line.is("DTEND") && !m_event.task)
            m_event.end = timeValue(line, line.value);
        else if (line.is("RRULE") && m_event.rule.empty())
            m_event.rule = line.value;
        else if (line.is("RDATE"))
            timeValues(line, &m_event.dates);
        break;
    case 6:
        if (line.is("STATUS"))
            m_event.cancelled = equalsIgnoringCase(line.value, "CANCELLED");
        else if (line.is("EXDATE"))
            timeValues(line, &m_event.exdates);
        break;
    case 7:
        if (line.is("SUMMARY"))
            unescapeText(line.value, &m_event.summary);
        else if (line.is("DTSTART"))
            m_event.start = timeValue(line, line.value);
        break;
    case 8:
        if (line.is("DURATION")) {
            m_event.duration = Duration::read(line.value);
            m_event.unreadableDuration = !m_event.duration;
        }
        break;
    case 13:
        if (line.is("RECURRENCE-ID"))
            m_event.recurrenceId = timeValue(line, line.value);
        break;
    default:
        break;
    }
}

void Collector::alarmProperty(const ContentLine &line)
{
    AlarmRecord &alarm = *m_alarm;
    if (line.is("TRIGGER")) {
        alarm.hasTrigger = true;
        alarm.trigger = line.value;
        const std::optional<string_view> related = line.param("RELATED");
        alarm.relatedEnd = related && equalsIgnoringCase(*related, "END");
        const std::optional<string_view> type = line.param("VALUE");
        alarm.absolute = type && equalsIgnoringCase(*type, "DATE-TIME");
        if (alarm.absolute)
            alarm.at = timeValue(line, line.value);
        else
            alarm.duration = Duration::read(line.value);
    } else if (line.is("ACTION")) {
        alarm.email = equalsIgnoringCase(line.value, "EMAIL");
    } else if (line.is("ATTENDEE")) {
        if (!startsWithIgnoringCase(line.value, "MAILTO:"))
            return;
        const std::string address(line.value.substr(7));
        if (!address.empty()
            && std::find(alarm.recipients.begin(), alarm.recipients.end(), address)
                   == alarm.recipients.end())
            alarm.recipients.push_back(address);
    }
}

void Collector::notEnded()
{
    m_problems.append({Reason::Unreadable, m_event.line, QString::fromUtf8(m_event.summary),
                       QStringLiteral("it does not end")});
}

void Collector::endOfEvent(string_view componentText)
{
    if (m_event.uid.empty()) {
        place(nullptr);
        return;
    }
    Version version;
    version.key = std::hash<std::string>()(m_event.uid);
    if (m_event.recurrenceId.present())
        version.key ^= std::hash<qint64>()(m_event.recurrenceId.wall) * 31 + 1;
    version.text = componentText;
    place(&version);
    m_versions.push_back(version);
}

void Collector::place(Version *version)
{
    std::vector<EventRecord> *list = nullptr;
    Held held = Held::Made;
    if (m_event.recurrenceId.present()) {
        held = Held::Override;
        list = &m_overrides;
    } else if (m_event.repeats()) {
        held = Held::Master;
        list = &m_masters;
    } else if (!m_maker.unknownZones(m_event).empty()) {
        held = Held::Waiting;
        list = &m_waiting;
    }
    if (version)
        version->held = held;
    if (list) {
        if (version)
            version->index = list->size();
        list->push_back(m_event.kept());
        return;
    }
    if (version)
        version->from = m_maker.made();
    m_maker.single(m_event);
    if (version)
        version->to = m_maker.made();
}

void Collector::resolveVersions()
{
    std::vector<std::pair<size_t, size_t>> byKey; // the key, the version's place in the file
    byKey.reserve(m_versions.size());
    for (size_t i = 0; i < m_versions.size(); ++i)
        byKey.emplace_back(m_versions[i].key, i);
    sortByKeyStable(byKey);
    std::vector<std::pair<size_t, VersionLines>> sameHash, sameComponent;
    for (size_t run = 0; run < byKey.size();) {
        size_t end = run + 1;
        while (end < byKey.size() && byKey[end].first == byKey[run].first)
            ++end;
        if (end - run > 1) {
            sameHash.clear();
            for (size_t i = run; i < end; ++i) {
                const size_t index = byKey[i].second;
                sameHash.emplace_back(index, VersionLines::of(m_versions[index].text));
            }
            // Hashes may meet by chance: the components' own lines tell.
            while (!sameHash.empty()) {
                const VersionLines first = sameHash.front().second;
                sameComponent.clear();
                std::erase_if(sameHash, [&](std::pair<size_t, VersionLines> &version) {
                    if (!version.second.sameComponent(first))
                        return false;
                    sameComponent.push_back(std::move(version));
                    return true;
                });
                resolveVersionsOf(sameComponent);
            }
        }
        run = end;
    }
}

void Collector::resolveVersionsOf(const std::vector<std::pair<size_t, VersionLines>> &versions)
{
    std::vector<size_t> counting; // into versions: one, or several that tie
    for (size_t i = 0; i < versions.size(); ++i) {
        const size_t index = versions[i].first;
        const VersionLines &lines = versions[i].second;
        if (!counting.empty()) {
            const int order = lines.compare(versions[counting.front()].second);
            const bool copy =
                order == 0 && std::any_of(counting.begin(), counting.end(), [&](size_t c) {
                    return sameLines(m_versions[index].text, m_versions[versions[c].first].text);
                });
            if (order < 0 || copy) {
                supersede(m_versions[index]);
                continue;
            }
            if (order > 0) {
                for (const size_t older : counting)
                    supersede(m_versions[versions[older].first]);
                counting.clear();
            }
        }
        counting.push_back(i);
    }
}

void Collector::supersede(const Version &version)
{
    switch (version.held) {
    case Held::Made:
        m_maker.withdraw(version.from, version.to);
        break;
    case Held::Waiting:
        m_waiting[version.index].superseded = true;
        break;
    case Held::Master:
        m_masters[version.index].superseded = true;
        break;
    case Held::Override:
        m_overrides[version.index].superseded = true;
        break;
    }
}

void Collector::finish()
{
    resolveVersions();
    for (const EventRecord &event : m_waiting) {
        if (!event.superseded)
            m_maker.single(event);
    }
    // Overrides by the series they belong to; each is an event of its own too, and one
    // without its series is nothing else.
    std::unordered_map<std::string, size_t> seriesByUid;
    for (size_t i = 0; i < m_masters.size(); ++i) {
        if (!m_masters[i].uid.empty() && !m_masters[i].superseded)
            seriesByUid.emplace(m_masters[i].uid, i);
    }
    std::vector<std::vector<const EventRecord *>> overridesOf(m_masters.size());
    for (const EventRecord &instance : m_overrides) {
        if (instance.superseded)
            continue;
        if (const auto found = seriesByUid.find(instance.uid); found != seriesByUid.end())
            overridesOf[found->second].push_back(&instance);
        m_maker.single(instance);
    }
    for (size_t i = 0; i < m_masters.size(); ++i) {
        if (!m_masters[i].superseded)
            m_maker.series(m_masters[i], overridesOf[i]);
    }
}

} // namespace

void collectComponents(std::string_view text, AlarmMaker &maker, CalendarProblems &problems)
{
    Collector collector(maker, problems);
    collector.read(text);
}

} // namespace standard_reader
