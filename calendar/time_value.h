#pragma once

#include "calendar/civil_time.h"
#include "calendar/content_line.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The standard reader's date and date-time values: how a DTSTART, DTEND, DUE, RECURRENCE-ID,
// RDATE, EXDATE or absolute TRIGGER is read, and which clock it is written on. Apart from the
// components, which only store these, and from the clocks, which only interpret them. Read
// for every such line of a file, so the reading stays inline here.
namespace standard_reader {

// A DATE or DATE-TIME value as written: the reading, and which clock it is read on.
struct TimeValue
{
    enum class Form
    {
        None,
        Date,
        Floating,
        Utc,
        Zoned
    };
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
        return floating == otherFloating
               && (floating || (form == other.form && tzid == other.tzid));
    }
};

inline int digits(std::string_view text, size_t from, size_t count)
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
inline bool readTime(std::string_view text, bool dateOnly, TimeValue *out)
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
inline TimeValue timeValue(const ContentLine &line, std::string_view text)
{
    TimeValue value;
    const std::optional<std::string_view> type = line.param("VALUE");
    const bool dateOnly = type && equalsIgnoringCase(*type, "DATE");
    if (const size_t slash = text.find('/'); slash != std::string_view::npos)
        text = text.substr(0, slash);
    if (!readTime(text, dateOnly, &value)) {
        value = {};
        value.unreadable = true;
        return value;
    }
    if (value.form == TimeValue::Form::None) {
        const std::optional<std::string_view> tzid = line.param("TZID");
        if (tzid && !tzid->empty()) {
            value.form = TimeValue::Form::Zoned;
            value.tzid = *tzid;
        } else {
            value.form = TimeValue::Form::Floating;
        }
    }
    return value;
}

// Every value of a list property (RDATE, EXDATE), separated by commas, appended to out.
void timeValues(const ContentLine &line, std::vector<TimeValue> *out);

} // namespace standard_reader
