#include "calendar/legacy_reader.h"

#include "calendar/civil_time.h"
#include "calendar/duration.h"
#include "calendar/line_scan.h"
#include "calendar/time_zones.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

using std::string_view;

// The keywords, matched as whole lines.
constexpr string_view kBeginEvent = "BEGIN:VEVENT";
constexpr string_view kBeginTask = "BEGIN:VTODO";
constexpr string_view kBeginAlarm = "BEGIN:VALARM";
constexpr string_view kEndEvent = "END:VEVENT";
constexpr string_view kEndTask = "END:VTODO";
constexpr string_view kSummary = "SUMMARY";
constexpr string_view kStart = "DTSTART";
constexpr string_view kEventEnd = "DTEND";
constexpr string_view kTaskEnd = "DUE";
constexpr string_view kTrigger = "TRIGGER";

// The parameters, found anywhere in a line.
constexpr string_view kMemberParam = "MEMBER=";
constexpr string_view kDateParam = "VALUE=DATE";
constexpr string_view kDateTimeParam = "VALUE=DATE-TIME";
constexpr string_view kRelatedParam = ";RELATED=";
constexpr string_view kValueParam = ";VALUE=";

// Where values begin, counted in characters from 1: after " :" for a value line, after
// " ;MEMBER=" for the member, after " ;RELATED=" for the related value, and after " :-P" or
// " :-PT" for the trigger's number.
constexpr size_t kValueColumn = 3;
constexpr size_t kMemberColumn = 10;
constexpr size_t kRelatedColumn = 11;
constexpr size_t kTriggerDateColumn = 5;
constexpr size_t kTriggerTimeColumn = 6;

// Date values get a time of day; the values themselves are read by position: year in
// characters 1-4, month 5-6, day 7-8, hour 10-11, minute 12-13, second 14-15, a "Z" in 16.
constexpr string_view kDateStartTime = "T000000";
constexpr string_view kDateEndTime = "T235959";
constexpr size_t kMomentLength = 15;
constexpr size_t kUtcMarkColumn = 16;

constexpr string_view kRelatedEnd = "END";
constexpr string_view kValueLineStart = " :";
constexpr string_view kBeforeStart = " :-P";

// The line that begins at start: it ends at the next CR LF pair (a lone CR or LF is text
// within it), or at the end of the text.
struct Line
{
    size_t stop = 0;    // where its CR LF begins, or the text's size
    bool ended = false; // a CR LF ends it
    bool nonAscii = false;
    bool equals = false;
};

Line lineAt(string_view text, size_t start)
{
    Line line;
    for (size_t from = start;;) {
        const LineScan scan = scanLine(text, from);
        line.nonAscii = line.nonAscii || scan.nonAscii;
        line.equals = line.equals || scan.equals;
        if (scan.end == text.size()) {
            line.stop = text.size();
            return line;
        }
        if (scan.end > start && text[scan.end - 1] == '\r') {
            line.stop = scan.end - 1;
            line.ended = true;
            return line;
        }
        from = scan.end + 1;
    }
}

bool contains(string_view line, string_view text) { return line.find(text) != string_view::npos; }

// The line from character n (counted from 1 as the decoded text counts: UTF-16 code units);
// empty when the line is shorter. Lines are UTF-8 here.
string_view fromChar(string_view line, size_t n)
{
    size_t at = 0;
    for (size_t skipped = 0; skipped + 1 < n; ++skipped) {
        if (at >= line.size())
            return {};
        const unsigned char lead = static_cast<unsigned char>(line[at]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A character beyond the basic plane counts twice, as a QString counts it.
        if (length == 4)
            ++skipped;
        at += length;
    }
    // n fell in the middle of a character beyond the basic plane: it starts after it.
    return at <= line.size() ? line.substr(at) : string_view();
}

// The ASCII digits text[from .. from + count) as a number, or -1.
int digitsAt(string_view text, size_t from, size_t count)
{
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A value read by position as a local wall-clock reading; a "Z" after it makes it a UTC
// moment, turned into local time. Whatever follows is not used.
std::optional<qint64> readMoment(string_view value)
{
    if (value.size() < kMomentLength)
        return std::nullopt;
    const int year = digitsAt(value, 0, 4), month = digitsAt(value, 4, 2),
              day = digitsAt(value, 6, 2), hour = digitsAt(value, 9, 2),
              minute = digitsAt(value, 11, 2), second = digitsAt(value, 13, 2);
    if (!civil::isValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return std::nullopt;
    const qint64 secs = civil::secsOf(year, month, day, hour, minute, second);
    if (value.size() >= kUtcMarkColumn && value[kUtcMarkColumn - 1] == 'Z')
        return TimeZones::local().toWall(secs);
    return secs;
}

// An absolute trigger: exactly yyyymmddThhmmss, with an optional trailing Z.
std::optional<qint64> readDateTime(string_view value)
{
    const bool utc = value.size() == kMomentLength + 1 && value.back() == 'Z';
    if ((value.size() != kMomentLength && !utc) || value[8] != 'T')
        return std::nullopt;
    return readMoment(value);
}

// A whole number: an optional sign and decimal digits, within 32 bits.
std::optional<qint32> wholeNumber(string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > qint64(1) << 31)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

struct Collected
{
    std::string summary;
    std::string member;
    std::string address;
    std::string startValue;
    std::string endValue;
    std::string relatedValue;
    std::string triggerLine;        // the trigger's value line as it stands
    bool triggerIsDateTime = false; // a ";VALUE=DATE-TIME" parameter line came before it

    void clear()
    {
        for (std::string *value :
             {&summary, &member, &address, &startValue, &endValue, &relatedValue, &triggerLine})
            value->clear();
        triggerIsDateTime = false;
    }
};

// The alarm's moment as a local reading, or nothing when the component has none.
//
// A value line " :-P..." is read first by position: the trigger value is the line from
// character 6 when the line holds a "T", else from character 5; its last character is the
// unit and the text before it the number n. With n a whole number, the unit M, D or H puts
// the alarm n minutes, days or hours before the base, and any other unit gives no alarm.
// When the number is not a whole number (a combined duration such as -PT1H30M), and for every
// value line that does not start " :-P", the value after " :" is read as a whole iCalendar
// duration, signed ("+" or no sign: after the base), or, after ";VALUE=DATE-TIME", as an
// absolute date-time.
std::optional<qint64> alarmMoment(const Collected &c)
{
    const string_view line = c.triggerLine;
    const string_view triggerValue = contains(line, "T") ? fromChar(line, kTriggerTimeColumn)
                                                         : fromChar(line, kTriggerDateColumn);
    if (triggerValue.empty())
        return std::nullopt;
    const string_view baseValue = c.relatedValue == kRelatedEnd ? c.endValue : c.startValue;

    if (line.starts_with(kBeforeStart)) {
        const char unit = triggerValue.back();
        if (const std::optional<qint32> n =
                wholeNumber(triggerValue.substr(0, triggerValue.size() - 1))) {
            const std::optional<qint64> base = readMoment(baseValue);
            if (!base)
                return std::nullopt;
            switch (unit) {
            case 'M':
                return *base - qint64(*n) * 60;
            case 'D':
                return *base - qint64(*n) * civil::kSecsPerDay;
            case 'H':
                return *base - qint64(*n) * 3600;
            default:
                return std::nullopt;
            }
        }
    }

    if (!line.starts_with(kValueLineStart))
        return std::nullopt;
    const string_view value = line.substr(kValueLineStart.size());
    if (c.triggerIsDateTime)
        return readDateTime(value);
    const std::optional<Duration> duration = Duration::read(value);
    const std::optional<qint64> base = duration ? readMoment(baseValue) : std::nullopt;
    if (!base)
        return std::nullopt;
    return *base + duration->days * civil::kSecsPerDay + duration->secs;
}

class Machine
{
public:
    Machine(const AlarmHorizon &horizon, const ReadOptions &options)
        : m_horizon(horizon), m_options(options)
    {
    }

    // mayHoldEquals false tells that the line holds no "=", and so none of the parameters
    // looked for: most lines are passed over without a search.
    void feed(string_view line, qsizetype lineNumber, bool mayHoldEquals);
    LegacyReader::Result take() { return std::move(m_result); }

private:
    enum class Keyword
    {
        None,
        BeginEvent,
        BeginTask,
        BeginAlarm,
        EndEvent,
        EndTask,
        Summary,
        Start,
        EventEnd,
        TaskEnd,
        Trigger
    };
    static Keyword keywordOf(string_view line);
    void propertyChain(string_view line, Keyword keyword, Keyword endProperty);
    void triggerChain(string_view line, Keyword keyword);
    bool m_mayHoldEquals = true;
    void endOfComponent();
    std::optional<qint64> defaultAlarmMoment() const;

    const AlarmHorizon &m_horizon;
    const ReadOptions &m_options;
    LegacyReader::Result m_result;

    // Which component the lines belong to.
    bool m_inEvent = false;
    bool m_inTask = false;
    bool m_inAlarm = false;
    qsizetype m_componentLine = 0;

    // What the coming line holds: the property just seen. Each stays set until a line
    // consumes it, whichever component that line belongs to.
    bool m_summaryNext = false;
    bool m_memberNext = false;
    bool m_startNext = false;
    bool m_startIsDate = false;
    bool m_endNext = false;
    bool m_endIsDate = false;
    bool m_triggerNext = false;
    bool m_triggerDateTimeParam = false; // ";VALUE=DATE-TIME" seen since the TRIGGER line

    // The collected values, shared by events and tasks; a task's due time is the end.
    Collected m_values;
};

Machine::Keyword Machine::keywordOf(string_view line)
{
    // Continuation lines, which begin with a blank, and most other lines are told apart at
    // once by their first letter.
    if (line.empty())
        return Keyword::None;
    switch (line[0]) {
    case 'B':
        return line == kBeginEvent   ? Keyword::BeginEvent
               : line == kBeginAlarm ? Keyword::BeginAlarm
               : line == kBeginTask  ? Keyword::BeginTask
                                     : Keyword::None;
    case 'E':
        return line == kEndEvent  ? Keyword::EndEvent
               : line == kEndTask ? Keyword::EndTask
                                  : Keyword::None;
    case 'S':
        return line == kSummary ? Keyword::Summary : Keyword::None;
    case 'D':
        return line == kStart      ? Keyword::Start
               : line == kEventEnd ? Keyword::EventEnd
               : line == kTaskEnd  ? Keyword::TaskEnd
                                   : Keyword::None;
    case 'T':
        return line == kTrigger ? Keyword::Trigger : Keyword::None;
    default:
        return Keyword::None;
    }
}

// The first test that holds decides.
void Machine::propertyChain(string_view line, Keyword keyword, Keyword endProperty)
{
    if (keyword == Keyword::Summary) {
        m_summaryNext = true;
    } else if (m_summaryNext) {
        m_values.summary = fromChar(line, kValueColumn);
        m_summaryNext = false;
    } else if (m_mayHoldEquals && contains(line, kMemberParam)) {
        m_values.member = fromChar(line, kMemberColumn);
        m_memberNext = true;
    } else if (m_memberNext) {
        m_values.address = fromChar(line, kValueColumn);
        m_memberNext = false;
    } else if (keyword == Keyword::Start) {
        m_startNext = true;
    } else if (m_startNext) {
        if (m_mayHoldEquals && contains(line, kDateParam))
            m_startIsDate = true;
        else
            m_values.startValue = fromChar(line, kValueColumn);
        m_startNext = false;
    } else if (m_startIsDate) {
        m_values.startValue = fromChar(line, kValueColumn);
        m_values.startValue += kDateStartTime;
        m_startIsDate = false;
    } else if (keyword == endProperty) {
        m_endNext = true;
    } else if (m_endNext) {
        if (m_mayHoldEquals && contains(line, kDateParam))
            m_endIsDate = true;
        else
            m_values.endValue = fromChar(line, kValueColumn);
        m_endNext = false;
    } else if (m_endIsDate) {
        m_values.endValue = fromChar(line, kValueColumn);
        m_values.endValue += kDateEndTime;
        m_endIsDate = false;
    }
}

void Machine::triggerChain(string_view line, Keyword keyword)
{
    if (keyword == Keyword::Trigger) {
        m_triggerNext = true;
        m_triggerDateTimeParam = false;
    } else if (m_triggerNext) {
        if (m_mayHoldEquals && contains(line, kRelatedParam)) {
            m_values.relatedValue = fromChar(line, kRelatedColumn);
        } else if (m_mayHoldEquals && contains(line, kValueParam)) {
            m_triggerDateTimeParam = contains(line, kDateTimeParam);
        } else {
            m_values.triggerLine = line;
            m_values.triggerIsDateTime = m_triggerDateTimeParam;
            m_triggerNext = false;
        }
    }
}

// Every stage runs, in this order, each gated only by its own flag: a BEGIN line passes
// through its own chain at once, and an END line passes through the chains, flags still set,
// before its component ends.
void Machine::feed(string_view line, qsizetype lineNumber, bool mayHoldEquals)
{
    const Keyword keyword = keywordOf(line);
    m_mayHoldEquals = mayHoldEquals;
    if (keyword == Keyword::BeginEvent || keyword == Keyword::BeginTask) {
        if (!m_inEvent && !m_inTask)
            m_componentLine = lineNumber;
    }
    if (keyword == Keyword::BeginEvent)
        m_inEvent = true;
    if (m_inEvent)
        propertyChain(line, keyword, Keyword::EventEnd);
    if (keyword == Keyword::BeginTask)
        m_inTask = true;
    if (m_inTask)
        propertyChain(line, keyword, Keyword::TaskEnd);
    if (keyword == Keyword::BeginAlarm)
        m_inAlarm = true;
    if (m_inAlarm)
        triggerChain(line, keyword);
    if (keyword == Keyword::EndEvent || keyword == Keyword::EndTask)
        endOfComponent();
}

// The calendar's default alarm for an event of no alarm of its own, its minutes before the
// start (local midnight for a date), as a trigger " :-PT<minutes>M" puts it. A task gets none:
// its due time is when it should be done, not when it happens, and its start seldom a moment
// anyone wants to be told of. An event with no start has nothing to put the alarm before.
std::optional<qint64> Machine::defaultAlarmMoment() const
{
    const std::optional<qint64> start = readMoment(m_values.startValue);
    if (!start)
        return std::nullopt;
    return *start - qint64(*m_options.defaultAlarmMinutes) * 60;
}

void Machine::endOfComponent()
{
    // Only an event (a component that began BEGIN:VEVENT and held no task) takes the default.
    const bool event = m_inEvent && !m_inTask;
    m_inAlarm = m_inEvent = m_inTask = false;
    const auto problem = [&](CalendarProblem::Reason reason, const std::string &detail) {
        m_result.problems.append({reason, m_componentLine, QString::fromUtf8(m_values.summary),
                                  QString::fromUtf8(detail)});
    };
    if (m_values.triggerLine.empty() && m_options.defaultAlarmMinutes && event
        && !m_values.startValue.empty()) {
        const std::optional<qint64> moment = defaultAlarmMoment();
        if (!moment || !civil::isWritable(*moment)) {
            problem(CalendarProblem::Reason::Unreadable, "its start");
        } else if (*moment < m_horizon.keepFrom || *moment > m_horizon.until) {
            problem(CalendarProblem::Reason::AllPast, {});
        } else {
            // It mails no one: the attendee's address and group belong to the alarms the
            // calendar itself holds.
            m_result.alarms.append({QString::fromUtf8(m_values.summary), QString(), QStringList(),
                                    LocalWallTime::fromSecs(*moment), QString(), LocalWallTime()});
        }
    } else if (m_values.triggerLine.empty()) {
        problem(CalendarProblem::Reason::NoAlarm, {});
    } else if (const std::optional<qint64> moment = alarmMoment(m_values);
               !moment || !civil::isWritable(*moment)) {
        problem(CalendarProblem::Reason::UnknownTrigger, m_values.triggerLine);
    } else if (*moment < m_horizon.keepFrom || *moment > m_horizon.until) {
        problem(CalendarProblem::Reason::AllPast, {});
    } else {
        QStringList addresses;
        if (!m_values.address.empty())
            addresses.append(QString::fromUtf8(m_values.address));
        m_result.alarms.append({QString::fromUtf8(m_values.summary),
                                QString::fromUtf8(m_values.member), std::move(addresses),
                                LocalWallTime::fromSecs(*moment), QString(), LocalWallTime()});
    }
    m_values.clear();
}

} // namespace

LegacyReader::Result LegacyReader::read(QByteArrayView bytes, const AlarmHorizon &horizon,
                                        const ReadOptions &options)
{
    // UTC values are turned into local time as the system's zone stands now.
    TimeZones::refreshLocal();
    Machine machine(horizon, options);
    const string_view text(bytes.data(), size_t(bytes.size()));
    QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::ConvertInitialBom);
    std::string decoded;
    qsizetype lineNumber = 0;
    // Empty text has no lines; otherwise the text after the last CR LF is one too, even empty.
    if (text.empty())
        return machine.take();
    for (size_t start = 0;;) {
        const Line found = lineAt(text, start);
        const bool ended = found.ended;
        const size_t stop = found.stop;
        ++lineNumber;
        // The first line, the calendar's opening line, is never examined.
        if (lineNumber > 1) {
            string_view line = text.substr(start, stop - start);
            if (found.nonAscii) {
                // Decoded with its line end, which ends any sequence the line left open, as
                // within the whole text.
                decoder.resetState();
                const QString wide = decoder(QByteArrayView(
                    text.data() + start, qsizetype((ended ? stop + 2 : stop) - start)));
                decoded = (ended ? wide.chopped(2) : wide).toStdString();
                line = decoded;
            }
            machine.feed(line, lineNumber, found.equals || found.nonAscii);
        }
        if (!ended)
            break;
        start = stop + 2;
    }
    return machine.take();
}
