// The calendars the bench measures: the same text for the same size on every run and machine.

#include "tools/bench/calendar_text.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

namespace bench {

// --- The legacy layout ---------------------------------------------------------------------

QByteArray legacyCalendarText(int events)
{
    QByteArray out;
    // About 330 bytes an event, so that the text seldom or never has to be moved while it grows.
    // The cast comes first so that the product is not computed in int.
    out.reserve(qsizetype(events) * 330);
    // In this layout a property's name stands alone on its line, and its parameters and value
    // follow on lines that begin with a blank. Unfolded, the first pair reads VERSION:2.0.
    out += "BEGIN:VCALENDAR\r\nVERSION\r\n :2.0\r\n"
           "PRODID\r\n :-//Mozilla.org/NONSGML Mozilla Calendar V1.0//EN\r\n";
    for (int i = 0; i < events; ++i) {
        // The days run through about ten years and then start over: event 3650 lies on 1 January
        // 2030 again, like event 0.
        const QDate day = QDate(2030, 1, 1).addDays(i % 3650);
        const QByteArray date = day.toString(u"yyyyMMdd").toLatin1();
        // Hours run from 08 to 17, padded to the two digits a time needs. Event 10 starts at 08:00
        // and event 12 at 10:00, each ending half an hour later.
        const QByteArray hour = QByteArray::number(8 + i % 10).rightJustified(2, '0');
        if (i % 10 == 9) {
            out += "BEGIN:VTODO\r\nUID\r\n :" + QByteArray::number(i)
                   + "-todo-4c1f-9b7e-5a2d8e6f0c13\r\n"
                     "SUMMARY\r\n :Task number "
                   + QByteArray::number(i)
                   + "\r\n"
                     "DUE\r\n ;VALUE=DATE\r\n :"
                   + date
                   + "\r\n"
                     "BEGIN:VALARM\r\nTRIGGER\r\n ;RELATED=END\r\n :-P1D\r\nEND:VALARM\r\n"
                     "END:VTODO\r\n";
            // Tasks are complete at this point and must not run on into the event text below.
            continue;
        }
        out += "BEGIN:VEVENT\r\nUID\r\n :" + QByteArray::number(i)
               + "-event-4c1f-9b7e-5a2d8e6f0c13\r\n"
                 "SUMMARY\r\n :Meeting number "
               + QByteArray::number(i)
               + "\r\n"
                 "STATUS\r\n :CONFIRMED\r\nCLASS\r\n :PRIVATE\r\n";
        // Event 20 gets the attendee of team 3, since 20 % 17 is 3.
        if (i % 5 == 0)
            out += "ATTENDEE\r\n ;MEMBER=Team " + QByteArray::number(i % 17) + "\r\n :mailto:team"
                   + QByteArray::number(i % 17) + "@example.org\r\n";
        out += "DTSTART\r\n :" + date + "T" + hour
               + "0000\r\n"
                 "DTEND\r\n :"
               + date + "T" + hour
               + "3000\r\n"
                 "DTSTAMP\r\n :20041101T120000Z\r\n"
                 "BEGIN:VALARM\r\nTRIGGER\r\n ;VALUE=DURATION\r\n :"
               + (i % 4 == 1 ? QByteArray("-PT1H30M") : QByteArray("-PT15M"))
               + "\r\nEND:VALARM\r\n"
                 "END:VEVENT\r\n";
    }
    out += "END:VCALENDAR\r\n";
    return out;
}

// --- The standard layout -------------------------------------------------------------------

namespace {

// The same bits for the same event on every run and every machine.
quint64 mix(quint64 x)
{
    // The SplitMix64 step. Without the addition, 0 would map to 0 and the first component would
    // get the first entry of every list. Unsigned arithmetic wraps by definition, and each step
    // can be undone, so different inputs never give the same bits.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Gives 0 to count - 1 from the bits at shift and above. Near the top few are left: a shift of 60
// leaves 16 values, so a count of 3 hits 0 in 6 cases of 16. Changing a shift or count changes the
// generated text, and with it what the bench measures.
int pick(quint64 bits, int shift, int count) { return int((bits >> shift) % quint64(count)); }

// The length comes from the array itself, so adding or removing an entry shifts the choices made
// from that list throughout the calendar.
template<typename T, size_t N>
const T &choose(const T (&items)[N], quint64 bits, int shift)
{
    return items[pick(bits, shift, int(N))];
}

// Appends one content line folded as exporters fold it: at most 75 octets a line, the
// continuation lines beginning with a space, never a cut inside a UTF-8 sequence.
void addLine(std::string &out, std::string_view line)
{
    constexpr size_t kMaxOctets = 75;
    size_t room = kMaxOctets;
    while (line.size() > room) {
        size_t cut = room;
        // Looks at the first octet that would go to the next line. If it continues a character,
        // the cut moves back to that character's start: a two-octet ü at positions 74 and 75 gives
        // a cut at 74. Stopping at 1 makes sure each round removes something.
        while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        out.append(line.substr(0, cut));
        out.append("\r\n ");
        line.remove_prefix(cut);
        // The leading space counts towards the 75 octets. A plain line of 160 octets is thus split
        // into 75, 74 and 11.
        room = kMaxOctets - 1;
    }
    out.append(line);
    out.append("\r\n");
}

// How a time is written: Zoned with a TZID parameter, Utc with a trailing Z, Floating with
// neither.
enum class ClockForm
{
    Zoned,
    Utc,
    Floating
};

// 60 % of the times in the calendar's zone, 25 % in UTC, 15 % floating.
ClockForm clockForm(int share)
{
    // Expects a share from 0 to 19: 12 of the 20 values are zoned, the next 5 UTC and the last 3
    // floating.
    return share < 12 ? ClockForm::Zoned : share < 17 ? ClockForm::Utc : ClockForm::Floating;
}

std::string dateText(QDate day)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", day.year(), day.month(), day.day());
    return text;
}

// A wall-clock time of Berlin on the form's clock (UTC an hour earlier, near enough).
std::string timeText(ClockForm form, QDate day, int minuteOfDay)
{
    // The day is not adjusted, so the time must be at least 01:00; the callers start at 07:00 or
    // later. 09:30 is minute 570, becomes 510 and is written as 083000Z.
    if (form == ClockForm::Utc)
        minuteOfDay -= 60;
    char text[24];
    std::snprintf(text, sizeof text, "%sT%02d%02d00%s", dateText(day).c_str(), minuteOfDay / 60,
                  minuteOfDay % 60, form == ClockForm::Utc ? "Z" : "");
    return text;
}

std::string timeProperty(std::string_view name, ClockForm form, QDate day, int minuteOfDay)
{
    std::string line(name);
    // Has to match the TZID of the VTIMEZONE block in kCalendarStart, or the zone would be
    // undefined in the calendar.
    if (form == ClockForm::Zoned)
        line += ";TZID=Europe/Berlin";
    return line + ':' + timeText(form, day, minuteOfDay);
}

// Entries are written into the calendar as they stand, so commas and semicolons already carry the
// backslash that iCalendar text requires. The non-ASCII ones give addLine() multi-octet characters
// to handle.
const char *const kSummaries[] = {
    "Team meeting",
    "Sprint review",
    "1:1 with Anna",
    "Zahnarzt – Kontrolle",
    "Call with the bank\\, mortgage",
    "Lunch",
    "Elternabend",
    "Yoga",
    "Quarterly planning\\; budget",
    "Café with Jürgen",
    "Release go/no-go",
    "Kita: Sommerfest",
};
const char *const kLocations[] = {
    "Room 3.14\\, Building B",
    "Berlin Hauptbahnhof",
    "https://meet.example.com/xqd-prnb-kzt",
    "Café Einstein\\, Kurfürstenstraße 58\\, 10785 Berlin",
    "Zoom",
};
const char *const kShortDescriptions[] = {
    "Bring the notes.",
    "Agenda to follow.",
    "Dial-in: +49 30 1234567\\, PIN 0815",
    "Bitte pünktlich – wir fangen sofort an.",
};
// The doubled backslash puts the two characters \n into the file, which is how iCalendar writes a
// line break inside a text. A real one would end the property.
constexpr const char *kLongDescription =
    "Agenda:\\n1. Welcome and the status of the open items\\n2. Budget for the next quarter\\, "
    "with the figures from finance\\n3. Anything else\\n\\nJoin online: "
    "https://meet.example.com/xqd-prnb-kzt?pwd=Zm9vYmFyYmF6cXV4 or dial +49 30 1234 5678\\, "
    "PIN 4711#\\n\\nBitte gebt bis Freitag Bescheid\\, ob ihr kommt. Grüße\\, Anna";
struct Person
{
    const char *name; // as a CN parameter value, quoted where it needs to be
    const char *address;
};
// The second name is quoted because a bare comma would separate two parameter values.
const Person kPeople[] = {
    {"Anna Schmidt", "anna.schmidt@example.org"}, {"\"Müller, Jürgen\"", "j.mueller@example.org"},
    {"Priya Raman", "priya.raman@example.com"},   {"Tom O'Neil", "tom.oneil@example.net"},
    {"Lena Vogel", "lena@vogel.example"},
};
// Monday first, to match QDate::dayOfWeek(), which counts from 1; the index is therefore one less.
const char *const kWeekdays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// Opens the calendar and defines its zone, but does not close it: whoever uses it appends the
// components and then END:VCALENDAR.
constexpr const char *kCalendarStart = "BEGIN:VCALENDAR\r\n"
                                       "PRODID:-//Example Corp.//Example Calendar 4.2//EN\r\n"
                                       "VERSION:2.0\r\n"
                                       "CALSCALE:GREGORIAN\r\n"
                                       "METHOD:PUBLISH\r\n"
                                       "X-WR-CALNAME:Work\r\n"
                                       "X-WR-TIMEZONE:Europe/Berlin\r\n"
                                       "BEGIN:VTIMEZONE\r\n"
                                       "TZID:Europe/Berlin\r\n"
                                       "X-LIC-LOCATION:Europe/Berlin\r\n"
                                       "BEGIN:DAYLIGHT\r\n"
                                       "TZOFFSETFROM:+0100\r\n"
                                       "TZOFFSETTO:+0200\r\n"
                                       "TZNAME:CEST\r\n"
                                       "DTSTART:19700329T020000\r\n"
                                       "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
                                       "END:DAYLIGHT\r\n"
                                       "BEGIN:STANDARD\r\n"
                                       "TZOFFSETFROM:+0200\r\n"
                                       "TZOFFSETTO:+0100\r\n"
                                       "TZNAME:CET\r\n"
                                       "DTSTART:19701025T030000\r\n"
                                       "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
                                       "END:STANDARD\r\n"
                                       "END:VTIMEZONE\r\n";

// What every event and task carries before its times; made some time before madeBefore.
void addHeader(std::string &out, int i, quint64 bits, std::string_view summary, QDate madeBefore)
{
    char uid[80];
    // The running number in the last group keeps the UIDs apart within a calendar, whatever the
    // hexadecimal groups hold. The line comes to 52 characters, well within the buffer and too
    // short to be folded.
    std::snprintf(uid, sizeof uid, "UID:%08x-%04x-4%03x-a%03x-%012d@example.com",
                  unsigned(bits >> 32), unsigned(bits >> 16) & 0xffffu,
                  unsigned(bits >> 4) & 0xfffu, unsigned(bits >> 20) & 0xfffu, i);
    // Lies 61 to 760 days before madeBefore. The last change follows by at most 59 days, so it is
    // still at least 2 days before that date.
    const QDate created = madeBefore.addDays(-61 - pick(bits, 3, 700));
    out += "DTSTAMP:20260301T104500Z\r\n";
    addLine(out, uid);
    out += "CREATED:" + dateText(created) + "T101500Z\r\n";
    out += "LAST-MODIFIED:" + dateText(created.addDays(pick(bits, 13, 60))) + "T163000Z\r\n";
    addLine(out, "SUMMARY:" + std::string(summary));
    // A quarter with an agenda long enough to be folded several times.
    if (pick(bits, 23, 4) == 0)
        addLine(out, std::string("DESCRIPTION:") + kLongDescription);
    else
        addLine(out, std::string("DESCRIPTION:") + choose(kShortDescriptions, bits, 25));
}

// One alarm: a window 15 minutes or an hour and a half ahead; every fifth mails instead.
void addAlarm(std::string &out, int i, std::string_view summary, bool relatedEnd)
{
    // Tasks and series are every tenth: this turns through the choices for them as well.
    const int turn = i + i / 10;
    // Task 9 has turn 9 and is warned an hour and a half ahead; task 19 has turn 20, 15 minutes
    // and a mail. With i alone no task would ever mail, as i % 5 is 4 for all of them.
    const char *const before = turn % 4 == 1 ? "-PT1H30M" : "-PT15M";
    out += "BEGIN:VALARM\r\n";
    // A mail alarm needs a summary, a text and a recipient; a display alarm needs only the text.
    if (turn % 5 == 0) {
        out += "ACTION:EMAIL\r\n";
        addLine(out, "SUMMARY:Reminder: " + std::string(summary));
        addLine(out, "DESCRIPTION:" + std::string(summary) + " begins soon.");
        addLine(out, std::string("ATTENDEE:mailto:") + kPeople[i % std::size(kPeople)].address);
    } else {
        out += "ACTION:DISPLAY\r\nDESCRIPTION:This is an event reminder\r\n";
    }
    // Tasks count back from their due time, because half of them have no start to count from. The
    // VALUE=DURATION form below means the same as the plain one, since a duration is the default
    // for a trigger.
    if (relatedEnd)
        out += std::string("TRIGGER;RELATED=END:") + before + "\r\n";
    else if (i % 7 == 3)
        out += std::string("TRIGGER;VALUE=DURATION:") + before + "\r\n";
    else
        out += std::string("TRIGGER:") + before + "\r\n";
    out += "END:VALARM\r\n";
}

void addAttendees(std::string &out, quint64 bits)
{
    const int people = int(std::size(kPeople));
    const int first = pick(bits, 33, people);
    // One or two attendees, taken from the people after the organizer and wrapping round the list.
    // With first at 4 they are entries 0 and 1. As the count stays below the length of the list,
    // nobody appears twice.
    const int count = 1 + pick(bits, 36, 2);
    addLine(out, std::string("ORGANIZER;CN=") + kPeople[first].name
                     + ":mailto:" + kPeople[first].address);
    for (int a = 1; a <= count; ++a) {
        const Person &person = kPeople[(first + a) % people];
        addLine(out, std::string("ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=")
                         + (a == 1 ? "ACCEPTED" : "NEEDS-ACTION") + ";RSVP=TRUE;CN=" + person.name
                         + ";X-NUM-GUESTS=0:mailto:" + person.address);
    }
}

// The first day of the years ahead of the present on which single events and tasks lie.
const QDate kFirstDay(2026, 3, 2);

void addTask(std::string &out, int i, quint64 bits)
{
    const std::string summary =
        "Task number " + std::to_string(i) + ": " + choose(kSummaries, bits, 40);
    const QDate due = kFirstDay.addDays(pick(bits, 0, 3650));
    // On the hour, from 08:00 to 17:00; unused when the task is for a whole day.
    const int minute = (8 + pick(bits, 44, 10)) * 60;
    const bool allDay = pick(bits, 48, 4) == 0;
    const ClockForm form = pick(bits, 50, 3) == 0 ? ClockForm::Utc : ClockForm::Zoned;
    out += "BEGIN:VTODO\r\n";
    addHeader(out, i, bits, summary, kNow.date());
    // Half give a start as well; the others have their due time only.
    if (pick(bits, 52, 2) == 0) {
        // Start and due time must be of the same kind, both dates or both times, so the same
        // allDay and form decide for both.
        if (allDay)
            out += "DTSTART;VALUE=DATE:" + dateText(due.addDays(-2)) + "\r\n";
        else
            out += timeProperty("DTSTART", form, due.addDays(-2), minute) + "\r\n";
    }
    if (allDay)
        out += "DUE;VALUE=DATE:" + dateText(due) + "\r\n";
    else
        out += timeProperty("DUE", form, due, minute) + "\r\n";
    out += "STATUS:NEEDS-ACTION\r\nPRIORITY:5\r\n";
    addAlarm(out, i, summary, true);
    out += "END:VTODO\r\n";
}

// A series begun in a past year: weekly on its start's weekday (and another), every other
// week, or every one to three days; a few end by UNTIL or COUNT, some have dates left out.
void addSeries(std::string &out, int i, quint64 bits)
{
    const std::string summary =
        std::string(choose(kSummaries, bits, 40)) + " (series " + std::to_string(i) + ")";
    // At most 2189 days on, so the latest start is 4 January 2025. It may fall on any weekday.
    const QDate start = QDate(2019, 1, 7).addDays(pick(bits, 0, 6 * 365));
    const int minute = (7 + pick(bits, 44, 11)) * 60 + 15 * pick(bits, 48, 4);
    // Series are mostly in the calendar's zone: 70 %, 15 % UTC, 15 % floating.
    const int share = pick(bits, 50, 20);
    const ClockForm form = share < 14   ? ClockForm::Zoned
                           : share < 17 ? ClockForm::Utc
                                        : ClockForm::Floating;
    // Used in the weekly rules so that the start is itself an occurrence of its series.
    const std::string weekday = kWeekdays[start.dayOfWeek() - 1];
    // UNTIL has to be in UTC when the start is zoned or in UTC, and floating when the start is
    // floating.
    const char *const utcOrFloating = form == ClockForm::Floating ? "" : "Z";
    std::string rule;
    int step = 7; // days between occurrences on the start's weekday
    switch (pick(bits, 54, 10)) {
    case 0:
    case 1:
    case 2:
    case 3:
        rule = "FREQ=WEEKLY;BYDAY=" + weekday;
        // Adds the weekday two days after the start's: Monday gives index 2, WE, and Sunday gives
        // 8 % 7 = 1, TU. It never repeats the start's own. The step stays 7, as it follows the
        // start's weekday only.
        if (pick(bits, 58, 2) == 0)
            rule += std::string(",") + kWeekdays[(start.dayOfWeek() + 1) % 7];
        break;
    case 4:
        rule = "FREQ=WEEKLY;INTERVAL=2;BYDAY=" + weekday;
        step = 14;
        break;
    case 5:
    case 6:
        // The step must equal the rule's INTERVAL, because the left-out dates below are worked out
        // from it.
        step = 1 + pick(bits, 58, 3);
        rule = "FREQ=DAILY;INTERVAL=" + std::to_string(step);
        break;
    case 7: // ends in a year ahead
        rule =
            "FREQ=WEEKLY;UNTIL=20271231T225959" + std::string(utcOrFloating) + ";BYDAY=" + weekday;
        break;
    case 8: // ended after a year
        // 364 days are exactly 52 weeks, so the end falls on the start's weekday. The time is
        // later than any start time chosen above, so that day still counts and the series has 53
        // occurrences.
        rule = "FREQ=WEEKLY;BYDAY=" + weekday + ";UNTIL=" + dateText(start.addDays(364)) + "T215959"
               + utcOrFloating;
        break;
    default: // counted, as calendar programs offer it: most long since done
        step = 1;
        rule = std::string("FREQ=DAILY;COUNT=") + (pick(bits, 58, 2) == 0 ? "10" : "60");
        break;
    }
    out += "BEGIN:VEVENT\r\n";
    addHeader(out, i, bits, summary, start);
    if (pick(bits, 60, 3) == 0)
        addLine(out, std::string("LOCATION:") + choose(kLocations, bits, 27));
    out += timeProperty("DTSTART", form, start, minute) + "\r\n";
    out += timeProperty("DTEND", form, start, minute + 60) + "\r\n";
    out += "RRULE:" + rule + "\r\n";
    // A third leave out one occurrence long past and the first one ahead of the present.
    if (pick(mix(bits), 0, 3) == 0) {
        // The bits were mixed once more for the test above, so that leaving dates out does not
        // depend on the choices already made from them.
        const qint64 toNow = start.daysTo(kNow.date());
        // Rounds the distance up to a whole number of steps, so the date hits the series: 100 days
        // at a step of 7 become 105, while 98 stay 98. In a series that has ended by then, the
        // date matches no occurrence.
        const QDate ahead = start.addDays((toNow + step - 1) / step * step);
        // A left-out date removes an occurrence only if it equals its start, so form and minute
        // are those of DTSTART.
        out += timeProperty("EXDATE", form, start.addDays(3 * step), minute) + "\r\n";
        out += timeProperty("EXDATE", form, ahead, minute) + "\r\n";
    }
    out += "STATUS:CONFIRMED\r\nSEQUENCE:1\r\nTRANSP:OPAQUE\r\n";
    addAlarm(out, i, summary, false);
    out += "END:VEVENT\r\n";
}

void addEvent(std::string &out, int i, quint64 bits)
{
    const std::string summary = std::string(choose(kSummaries, bits, 40)) + " " + std::to_string(i);
    const QDate day = kFirstDay.addDays(pick(bits, 0, 3650));
    const int minute = (7 + pick(bits, 44, 12)) * 60 + 15 * pick(bits, 48, 4);
    const ClockForm form = clockForm(pick(bits, 50, 20));
    out += "BEGIN:VEVENT\r\n";
    addHeader(out, i, bits, summary, kNow.date());
    addLine(out, std::string("LOCATION:") + choose(kLocations, bits, 27));
    out += pick(bits, 30, 5) == 0 ? "STATUS:TENTATIVE\r\n" : "STATUS:CONFIRMED\r\n";
    out += timeProperty("DTSTART", form, day, minute) + "\r\n";
    // An event may have a duration or an end, not both. One in twenty gives the duration; the
    // others end after 30, 60 or 90 minutes. Even the latest, 18:45 plus 90 minutes, stays within
    // the day.
    if (pick(bits, 56, 20) == 0)
        out += "DURATION:PT1H\r\n";
    else
        out += timeProperty("DTEND", form, day, minute + 30 * (1 + pick(bits, 58, 3))) + "\r\n";
    out += "SEQUENCE:0\r\nTRANSP:OPAQUE\r\n";
    if (pick(bits, 60, 8) == 0)
        out += "X-MICROSOFT-CDO-BUSYSTATUS:BUSY\r\n";
    if (i % 4 == 2)
        addAttendees(out, bits);
    addAlarm(out, i, summary, false);
    out += "END:VEVENT\r\n";
}

// The calendar's i-th component: every tenth a task, a tenth a series (or without series a
// single event), the rest single events.
void addComponent(std::string &out, int i, bool series = true)
{
    // The bits depend on the index alone, so with the same series setting a smaller calendar holds
    // the first components of a larger one.
    const quint64 bits = mix(quint64(i));
    if (i % 10 == 9)
        addTask(out, i, bits);
    else if (i % 10 == 4 && series)
        addSeries(out, i, bits);
    else
        addEvent(out, i, bits);
}

} // namespace

QByteArray standardCalendarText(int events, bool series)
{
    std::string out;
    // Room for about 900 octets a component, so that growing the text rarely copies it.
    out.reserve(size_t(events) * 900);
    out += kCalendarStart;
    for (int i = 0; i < events; ++i)
        addComponent(out, i, series);
    out += "END:VCALENDAR\r\n";
    return QByteArray(out.data(), qsizetype(out.size()));
}

// Writes the components as one calendar per file, each with its own header and zone. It stops at
// the first failure and leaves the files written so far. Files already in the folder under other
// names stay, so a smaller count does not shrink a folder filled earlier.
bool writeStandardFolder(const QString &folder, int events)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < events; ++i) {
        std::string text = kCalendarStart;
        addComponent(text, i);
        text += "END:VCALENDAR\r\n";
        // The index is padded to six digits, as in 000007.ics, so that sorting by name keeps the
        // order of the components up to a million files.
        QFile out(QStringLiteral("%1/%2.ics").arg(folder).arg(i, 6, 10, QLatin1Char('0')));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || out.write(text.data(), qint64(text.size())) != qint64(text.size()))
            return false;
    }
    return true;
}

} // namespace bench
