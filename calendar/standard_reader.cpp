#include "calendar/standard_reader.h"

#include "calendar/civil_time.h"
#include "calendar/content_line.h"
#include "calendar/duration.h"
#include "calendar/recurrence.h"
#include "calendar/time_zones.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// An alarm whose event has no readable start.
constexpr qint64 kNoEventTime = std::numeric_limits<qint64>::min();


using std::string_view;
using Reason = CalendarProblem::Reason;

// --- Values ------------------------------------------------------------------------------

// A DATE or DATE-TIME value as written: the reading, and which clock it is read on.
struct TimeValue
{
    enum class Form { None, Date, Floating, Utc, Zoned };
    Form form = Form::None;
    bool unreadable = false; // present, but not a date or date-time
    qint64 wall = 0;
    std::string tzid;

    bool present() const { return form != Form::None || unreadable; }
    bool usable() const { return form != Form::None && !unreadable; }
    bool sameClock(const TimeValue &other) const
    {
        const bool floating = form == Form::Date || form == Form::Floating;
        const bool otherFloating = other.form == Form::Date || other.form == Form::Floating;
        return floating == otherFloating && (floating || (form == other.form && tzid == other.tzid));
    }
};

int digits(string_view text, size_t from, size_t count)
{
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// yyyymmdd, or yyyymmddThhmmss with an optional Z.
bool readTime(string_view text, bool dateOnly, TimeValue *out)
{
    if (text.size() < 8)
        return false;
    const int year = digits(text, 0, 4), month = digits(text, 4, 2), day = digits(text, 6, 2);
    if (!civil::isValidDate(year, month, day))
        return false;
    if (text.size() == 8) {
        out->form = TimeValue::Form::Date;
        out->wall = civil::secsOf(year, month, day);
        return true;
    }
    if (dateOnly || (text.size() != 15 && text.size() != 16) || (text[8] != 'T' && text[8] != 't'))
        return false;
    const int hour = digits(text, 9, 2), minute = digits(text, 11, 2), second = digits(text, 13, 2);
    // A leap second is read as the last second of its minute.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return false;
    const bool utc = text.size() == 16;
    if (utc && text[15] != 'Z' && text[15] != 'z')
        return false;
    out->wall = civil::secsOf(year, month, day, hour, minute, std::min(second, 59));
    if (utc)
        out->form = TimeValue::Form::Utc;
    return true;
}

// One value of a DTSTART, DTEND, DUE, RECURRENCE-ID, RDATE or EXDATE property. A PERIOD
// (start "/" end) counts by its start.
TimeValue timeValue(const ContentLine &line, string_view text)
{
    TimeValue value;
    const std::optional<string_view> type = line.param("VALUE");
    const bool dateOnly = type && equalsIgnoringCase(*type, "DATE");
    if (const size_t slash = text.find('/'); slash != string_view::npos)
        text = text.substr(0, slash);
    if (!readTime(text, dateOnly, &value)) {
        value = {};
        value.unreadable = true;
        return value;
    }
    if (value.form == TimeValue::Form::None) {
        const std::optional<string_view> tzid = line.param("TZID");
        if (tzid && !tzid->empty()) {
            value.form = TimeValue::Form::Zoned;
            value.tzid = *tzid;
        } else {
            value.form = TimeValue::Form::Floating;
        }
    }
    return value;
}

void timeValues(const ContentLine &line, std::vector<TimeValue> *out)
{
    string_view rest = line.value;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        out->push_back(timeValue(line, rest.substr(0, comma)));
        if (comma == string_view::npos)
            break;
        rest = rest.substr(comma + 1);
    }
}

// --- Components ----------------------------------------------------------------------------

struct AlarmRecord
{
    std::string trigger; // as written, for telling the user
    bool hasTrigger = false;
    bool relatedEnd = false;
    bool absolute = false;
    std::optional<Duration> duration;
    TimeValue at;
    bool email = false;
    std::vector<std::string> recipients;

    void clear()
    {
        trigger.clear();
        hasTrigger = relatedEnd = absolute = email = false;
        duration.reset();
        at = {};
        recipients.clear();
    }
};

struct EventRecord
{
    bool task = false;
    qsizetype line = 0;
    std::string uid;
    std::string summary; // unescaped
    bool cancelled = false;
    TimeValue start;
    TimeValue end; // DTEND of an event, DUE of a task
    TimeValue recurrenceId;
    std::optional<Duration> duration;
    bool unreadableDuration = false;
    std::string rule;
    std::vector<TimeValue> dates;
    std::vector<TimeValue> exdates;
    // Reused from component to component: alarmCount of them are this component's.
    std::vector<AlarmRecord> alarms;
    size_t alarmCount = 0;

    bool repeats() const { return !rule.empty() || !dates.empty(); }
    AlarmRecord &newAlarm()
    {
        if (alarmCount == alarms.size())
            alarms.emplace_back();
        AlarmRecord &alarm = alarms[alarmCount++];
        alarm.clear();
        return alarm;
    }
    void clear()
    {
        task = cancelled = unreadableDuration = false;
        line = 0;
        uid.clear();
        summary.clear();
        start = end = recurrenceId = {};
        duration.reset();
        rule.clear();
        dates.clear();
        exdates.clear();
        alarmCount = 0;
    }
    // A copy to be kept beyond the next component.
    EventRecord kept() const
    {
        EventRecord copy = *this;
        copy.alarms.resize(alarmCount);
        return copy;
    }
};

// --- Alarms --------------------------------------------------------------------------------

// A value's clock: local time for floating values and dates, UTC, or a named zone.
struct Clock
{
    const TimeZoneRules *zone = nullptr;
    // Floating values and dates, and names of no known zone, are read as local time.
    bool floating = true;
};

class AlarmMaker
{
public:
    AlarmMaker(const AlarmHorizon &horizon, StandardReader::Result &result)
        : m_horizon(horizon), m_result(result)
    {
    }

    void addZone(QByteArrayView definition)
    {
        // A definition may take the place of a zone an earlier event found in the database.
        if (m_zones.addDefinition(definition))
            m_zoneCache.clear();
    }
    // The zones the component names that are not known (yet: a definition may follow).
    std::vector<std::string> unknownZones(const EventRecord &event);
    void single(const EventRecord &event);
    void series(const EventRecord &event, const std::vector<const EventRecord *> &overrides);

private:
    Clock clockOf(const TimeValue &value);
    const TimeZoneRules *findZone(const std::string &tzid);
    // The local reading of a value's moment.
    qint64 localOf(const TimeValue &value);
    qint64 alarmLocal(const Clock &clock, qint64 baseWall, const Duration &duration) const;
    // The wall reading (on the start's clock) at which an occurrence beginning at startWall
    // ends.
    std::optional<qint64> endWall(const EventRecord &event, const Clock &clock, qint64 startWall);
    void problem(const EventRecord &event, Reason reason, const std::string &detail = {});
    // False, with the reason told, for an event that is cancelled or has no alarm.
    bool mayGiveAlarms(const EventRecord &event);
    void noteUnknownZones(const EventRecord &event);
    // eventLocal is kNoEventTime where the event's start is not known.
    void keep(const AlarmRecord &alarm, const QString &summary, qint64 local,
              const QString &seriesKey, qint64 eventLocal);

    const AlarmHorizon &m_horizon;
    StandardReader::Result &m_result;
    TimeZones m_zones;
    // Most files name one zone or two, thousands of times.
    std::vector<std::pair<std::string, const TimeZoneRules *>> m_zoneCache;
};

const TimeZoneRules *AlarmMaker::findZone(const std::string &tzid)
{
    for (const auto &[name, zone] : m_zoneCache) {
        if (name == tzid)
            return zone;
    }
    const TimeZoneRules *zone = m_zones.find(QString::fromUtf8(tzid.data(), qsizetype(tzid.size())));
    // Unknown names are not remembered: a definition later in the file may yet give them.
    if (zone)
        m_zoneCache.emplace_back(tzid, zone);
    return zone;
}

std::vector<std::string> AlarmMaker::unknownZones(const EventRecord &event)
{
    std::vector<std::string> unknown;
    const auto check = [&](const TimeValue &value) {
        if (value.form == TimeValue::Form::Zoned && !findZone(value.tzid)
            && std::find(unknown.begin(), unknown.end(), value.tzid) == unknown.end())
            unknown.push_back(value.tzid);
    };
    check(event.start);
    check(event.end);
    for (size_t i = 0; i < event.alarmCount; ++i)
        check(event.alarms[i].at);
    return unknown;
}

Clock AlarmMaker::clockOf(const TimeValue &value)
{
    switch (value.form) {
    case TimeValue::Form::Utc:
        return {&TimeZones::utc(), false};
    case TimeValue::Form::Zoned:
        if (const TimeZoneRules *zone = findZone(value.tzid))
            return {zone, false};
        return {&TimeZones::local(), true};
    default:
        return {&TimeZones::local(), true};
    }
}

qint64 AlarmMaker::localOf(const TimeValue &value)
{
    const Clock clock = clockOf(value);
    return clock.floating ? value.wall : TimeZones::local().toWall(clock.zone->toUtc(value.wall));
}

// Days move the wall clock of the value's zone; hours, minutes and seconds are exact.
qint64 AlarmMaker::alarmLocal(const Clock &clock, qint64 baseWall, const Duration &d) const
{
    if (clock.floating)
        return baseWall + d.days * civil::kSecsPerDay + d.secs;
    const qint64 utc = clock.zone->toUtc(baseWall + d.days * civil::kSecsPerDay) + d.secs;
    return TimeZones::local().toWall(utc);
}

std::optional<qint64> AlarmMaker::endWall(const EventRecord &event, const Clock &clock,
                                          qint64 startWall)
{
    if (event.end.usable() && event.start.usable()) {
        if (event.end.sameClock(event.start))
            return startWall + (event.end.wall - event.start.wall);
        // On another clock: the same length of time.
        const Clock endClock = clockOf(event.end);
        const qint64 length = endClock.zone->toUtc(event.end.wall) - clock.zone->toUtc(event.start.wall);
        return clock.zone->toWall(clock.zone->toUtc(startWall) + length);
    }
    if (event.end.present())
        return std::nullopt;
    if (event.duration) {
        const qint64 wall = startWall + event.duration->days * civil::kSecsPerDay;
        if (clock.floating)
            return wall + event.duration->secs;
        return clock.zone->toWall(clock.zone->toUtc(wall) + event.duration->secs);
    }
    if (event.unreadableDuration)
        return std::nullopt;
    // No end: a day's event lasts the day, any other ends as it starts.
    return event.start.form == TimeValue::Form::Date ? startWall + civil::kSecsPerDay : startWall;
}

void AlarmMaker::problem(const EventRecord &event, Reason reason, const std::string &detail)
{
    m_result.problems.append({reason, event.line, QString::fromUtf8(event.summary),
                              QString::fromUtf8(detail)});
}

void AlarmMaker::noteUnknownZones(const EventRecord &event)
{
    for (const std::string &tzid : unknownZones(event))
        problem(event, Reason::UnknownZone, tzid);
}

void AlarmMaker::keep(const AlarmRecord &alarm, const QString &summary, qint64 local,
                      const QString &seriesKey, qint64 eventLocal)
{
    QStringList addresses;
    if (alarm.email) {
        for (const std::string &recipient : alarm.recipients)
            addresses.append(QString::fromUtf8(recipient));
    }
    const LocalWallTime eventTime =
        eventLocal != kNoEventTime ? LocalWallTime::fromSecs(eventLocal) : LocalWallTime();
    m_result.alarms.append({summary, QString(), std::move(addresses),
                            LocalWallTime::fromSecs(local), seriesKey, eventTime});
}

// Whether an alarm's trigger can be read at all.
bool readable(const AlarmRecord &alarm)
{
    return alarm.hasTrigger && (alarm.absolute ? alarm.at.usable() : alarm.duration.has_value());
}

bool AlarmMaker::mayGiveAlarms(const EventRecord &event)
{
    if (event.cancelled) {
        problem(event, Reason::Cancelled);
        return false;
    }
    noteUnknownZones(event);
    if (event.alarmCount == 0) {
        problem(event, Reason::NoAlarm);
        return false;
    }
    return true;
}

void AlarmMaker::single(const EventRecord &event)
{
    if (!mayGiveAlarms(event))
        return;
    // A task with a due time only has its alarms measured from that.
    const TimeValue &start = event.start.present() || !event.task ? event.start : event.end;
    const Clock clock = clockOf(start);
    const QString summary = QString::fromUtf8(event.summary);
    const qint64 eventLocal =
        start.usable() ? alarmLocal(clock, start.wall, Duration{}) : kNoEventTime;
    int kept = 0, unreadable = 0;
    for (size_t i = 0; i < event.alarmCount; ++i) {
        const AlarmRecord &alarm = event.alarms[i];
        std::optional<qint64> local;
        if (!readable(alarm)) {
            problem(event, Reason::UnknownTrigger, alarm.trigger);
            ++unreadable;
            continue;
        }
        if (alarm.absolute) {
            local = localOf(alarm.at);
        } else if (!alarm.relatedEnd) {
            if (start.usable())
                local = alarmLocal(clock, start.wall, *alarm.duration);
        } else if (event.start.usable()) {
            if (const std::optional<qint64> end = endWall(event, clock, event.start.wall))
                local = alarmLocal(clock, *end, *alarm.duration);
        } else if (event.task && !event.start.present() && event.end.usable()) {
            local = alarmLocal(clockOf(event.end), event.end.wall, *alarm.duration);
        }
        if (!local || !civil::isWritable(*local)) {
            problem(event, Reason::Unreadable,
                    start.unreadable ? std::string("its start") : std::string("no start or end"));
            ++unreadable;
            continue;
        }
        if (*local >= m_horizon.keepFrom && *local <= m_horizon.until) {
            keep(alarm, summary, *local, QString(), eventLocal);
            ++kept;
        }
    }
    if (kept == 0 && unreadable < int(event.alarmCount))
        problem(event, Reason::AllPast);
}

void AlarmMaker::series(const EventRecord &event, const std::vector<const EventRecord *> &overrides)
{
    if (!mayGiveAlarms(event))
        return;
    if (!event.start.usable()) {
        problem(event, Reason::Unreadable, "its start");
        return;
    }
    const Clock clock = clockOf(event.start);
    const TimeZoneRules &zone = *clock.zone;
    const bool byDay = event.start.form == TimeValue::Form::Date;

    // RDATE and EXDATE values on the start's clock.
    Recurrence recurrence;
    recurrence.start = event.start.wall;
    recurrence.startIsDate = byDay;
    recurrence.rule = QByteArray::fromStdString(event.rule);
    recurrence.zone = &zone;
    const auto onStartClock = [&](const TimeValue &value) {
        if (value.sameClock(event.start))
            return value.wall;
        return zone.toWall(clockOf(value).zone->toUtc(value.wall));
    };
    for (const TimeValue &date : event.dates) {
        if (date.usable())
            recurrence.dates.push_back(onStartClock(date));
    }
    for (const TimeValue &date : event.exdates) {
        if (!date.usable())
            continue;
        if (date.form == TimeValue::Form::Date && !byDay)
            recurrence.exdateDays.push_back(civil::daysOf(date.wall));
        else
            recurrence.exdates.push_back(onStartClock(date));
    }
    // The instances the overrides replace, on the start's clock.
    std::unordered_set<qint64> replaced;
    for (const EventRecord *instance : overrides) {
        if (instance->recurrenceId.usable())
            replaced.insert(onStartClock(instance->recurrenceId));
    }

    // The occurrences whose alarms may fall within the window: the window on the start's
    // clock, widened by how far the alarms reach. That reach counts days as 24 hours and takes
    // the first occurrence's length for all; a change of summer time moves either by an hour
    // or two at most, well within the slack.
    const qint64 limit = std::min(m_horizon.seriesUntil, m_horizon.until);
    const auto toStartClock = [&](qint64 local) {
        return clock.floating ? local : zone.toWall(TimeZones::local().toUtc(local));
    };
    qint64 lowest = 0, highest = 0;
    const std::optional<qint64> firstEnd = endWall(event, clock, event.start.wall);
    const qint64 length = firstEnd ? *firstEnd - event.start.wall : 0;
    for (size_t i = 0; i < event.alarmCount; ++i) {
        const AlarmRecord &alarm = event.alarms[i];
        if (!readable(alarm) || alarm.absolute)
            continue;
        const qint64 reach = alarm.duration->approxSecs() + (alarm.relatedEnd ? length : 0);
        lowest = std::min(lowest, reach);
        highest = std::max(highest, reach);
    }
    constexpr qint64 kSlack = 6 * 3600;
    const bool anyHorizon = limit >= m_horizon.keepFrom && m_horizon.keepFrom != std::numeric_limits<qint64>::min();
    Recurrence::Expansion expansion;
    if (anyHorizon) {
        expansion = recurrence.expand(toStartClock(m_horizon.keepFrom) - highest - kSlack,
                                      toStartClock(limit) - lowest + kSlack);
    }
    if (!expansion.error.isEmpty())
        problem(event, Reason::Unreadable, expansion.error.toStdString());

    const QString summary = QString::fromUtf8(event.summary);
    const QString uid = event.uid.empty() ? QStringLiteral("line %1").arg(event.line)
                                          : QString::fromUtf8(event.uid);
    int kept = 0, unreadable = 0;
    for (size_t i = 0; i < event.alarmCount; ++i) {
        const AlarmRecord &alarm = event.alarms[i];
        if (!readable(alarm)) {
            problem(event, Reason::UnknownTrigger, alarm.trigger);
            ++unreadable;
            continue;
        }
        // An absolute trigger fires once, whatever the series does.
        if (alarm.absolute) {
            const qint64 local = localOf(alarm.at);
            if (local >= m_horizon.keepFrom && local <= m_horizon.until) {
                keep(alarm, summary, local, QString(), kNoEventTime);
                ++kept;
            }
            continue;
        }
        const QString key = uid + u'#' + QString::number(i);
        std::optional<qint64> missed; // the latest occurrence's alarm before the present
        qint64 missedStart = 0;
        for (const qint64 start : expansion.starts) {
            if (replaced.contains(start))
                continue;
            std::optional<qint64> base = start;
            if (alarm.relatedEnd)
                base = endWall(event, clock, start);
            if (!base)
                continue;
            const qint64 local = alarmLocal(clock, *base, *alarm.duration);
            if (local < m_horizon.keepFrom || local > limit || !civil::isWritable(local))
                continue;
            if (local < m_horizon.now) {
                if (!missed || local >= *missed) {
                    missed = local;
                    missedStart = start;
                }
                continue;
            }
            keep(alarm, summary, local, key, alarmLocal(clock, start, Duration{}));
            ++kept;
        }
        if (missed) {
            keep(alarm, summary, *missed, key, alarmLocal(clock, missedStart, Duration{}));
            ++kept;
        }
    }
    if (kept == 0 && unreadable < int(event.alarmCount))
        problem(event, expansion.ended ? Reason::SeriesEnded : Reason::NoneInHorizon);
}

// --- Lines to components -------------------------------------------------------------------

class Collector
{
public:
    Collector(const AlarmHorizon &horizon, StandardReader::Result &result)
        : m_maker(horizon, result), m_result(result)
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

    AlarmMaker m_maker;
    StandardReader::Result &m_result;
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
    m_result.problems.append({Reason::Unreadable, m_event.line, QString::fromUtf8(m_event.summary),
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

StandardReader::Result StandardReader::read(QByteArrayView bytes, const AlarmHorizon &horizon)
{
    Result result;
    Collector collector(horizon, result);
    collector.read(string_view(bytes.data(), size_t(bytes.size())));
    // By the alarms' moments, as numbers.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(result.alarms.size()));
    for (qsizetype i = 0; i < result.alarms.size(); ++i)
        order.emplace_back(result.alarms[i].alarmTime.secs(), i);
    std::sort(order.begin(), order.end());
    AlarmList sorted;
    sorted.reserve(result.alarms.size());
    for (const auto &[time, index] : order)
        sorted.append(std::move(result.alarms[index]));
    result.alarms = std::move(sorted);
    std::stable_sort(result.problems.begin(), result.problems.end(),
                     [](const CalendarProblem &a, const CalendarProblem &b) { return a.line < b.line; });
    return result;
}
