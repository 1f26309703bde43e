#include "calendar/component_collector.h"

#include "calendar/alarm_maker.h"
#include "calendar/content_line.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace standard_reader {

namespace {

using std::string_view;
using Reason = CalendarProblem::Reason;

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
    enum class Where { Calendar, TimeZone, Event, Alarm };
    void eventProperty(const ContentLine &line);
    void alarmProperty(const ContentLine &line);
    void endOfEvent();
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
};

void Collector::read(string_view text)
{
    UnfoldedLines lines(text);
    string_view raw;
    ContentLine line;
    while (lines.next(&raw)) {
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
                m_maker.addZone(QByteArrayView(
                    text.data() + m_zoneStart, qsizetype(lines.lineEnd() - m_zoneStart)));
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
                endOfEvent();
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

void Collector::endOfEvent()
{
    if (m_event.recurrenceId.present())
        m_overrides.push_back(m_event.kept());
    else if (m_event.repeats())
        m_masters.push_back(m_event.kept());
    else if (!m_maker.unknownZones(m_event).empty())
        m_waiting.push_back(m_event.kept());
    else
        m_maker.single(m_event);
}

void Collector::finish()
{
    for (const EventRecord &event : m_waiting)
        m_maker.single(event);
    // Overrides by the series they belong to; each is an event of its own too, and one
    // without its series is nothing else.
    std::unordered_map<std::string, size_t> seriesByUid;
    for (size_t i = 0; i < m_masters.size(); ++i) {
        if (!m_masters[i].uid.empty())
            seriesByUid.emplace(m_masters[i].uid, i);
    }
    std::vector<std::vector<const EventRecord *>> overridesOf(m_masters.size());
    for (const EventRecord &instance : m_overrides) {
        if (const auto found = seriesByUid.find(instance.uid); found != seriesByUid.end())
            overridesOf[found->second].push_back(&instance);
        m_maker.single(instance);
    }
    for (size_t i = 0; i < m_masters.size(); ++i)
        m_maker.series(m_masters[i], overridesOf[i]);
}

} // namespace

void collectComponents(std::string_view text, AlarmMaker &maker, CalendarProblems &problems)
{
    Collector collector(maker, problems);
    collector.read(text);
}

} // namespace standard_reader
