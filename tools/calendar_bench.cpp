// calendar_bench: how long brindlecap-alarms takes to list the alarms of a large calendar and
// how much memory it takes, against `wc -l` on the same file; and whether the program's memory
// stays level when it loads the same calendar again and again.
//
//     calendar_bench [--events 1000,10000,100000] [--repeat 15] [--dir DIR] [--cold]
//                    [--layout legacy|standard|both] [--tool PATH] [--folder]
//
// For each layout and size it writes a calendar with that many events and tasks (the legacy
// layout the calendar application writes, or the standard layout as web and desktop calendars
// export it), then times whole processes: `brindlecap-alarms FILE --now 20260301120000` with
// its list sent to /dev/null, and `wc -l FILE`, one after the other, --repeat times each, once
// free to use every CPU and once pinned to two. It reports the best and median of each, their
// ratios, and the helper's peak memory (its ru_maxrss) against the file's size. For the
// largest file of each layout a fresh process loads it six times in a row, as the program
// reloads, and prints its resident size after each load.
//
// With --folder it also writes each standard calendar as a folder of one-event files, as sync
// tools keep a calendar (each file the calendar's start with its zone definition and one event
// or task), and times the helper on the folder against the helper on the file; the target,
// for the largest: the folder within 3 times the file's time (best against best).
//
// The targets, for the largest file of each layout: the helper takes at most 5 times as long
// as `wc -l` (best against best), on all CPUs and on two; its peak memory stays under 4 times
// the file's size; and the resident size after the sixth load is at most a tenth of the file's
// size (or 1 MiB) above that after the second. The exit status is 1 when a target is missed,
// 2 when the bench cannot run. With --cold the file is dropped from the page cache before
// every run of either program, so that both read it from the disk.

#include "calendar/calendar_reader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// A fixed present, so that every run keeps the same alarms.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0, 0));
constexpr const char *kNowArgument = "20260301120000";

constexpr double kTimeTarget = 5.0;        // helper against `wc -l`, best against best
constexpr double kMemoryTarget = 4.0;      // peak memory against the file's size
constexpr double kReloadGrowthShare = 0.1; // resident growth, 2nd to last load, of the file
constexpr double kFolderTarget = 3.0;      // a folder of one-event files against one file
constexpr double kReloadGrowthFloor = 1024.0 * 1024.0; // what the allocator's pages vary by
constexpr int kLoads = 6;

constexpr const char *kReloadFlag = "--reload-series";

// --- The legacy layout ---------------------------------------------------------------------

// Events much as the calendar application writes them, with the properties the reader passes
// over, a member line on every fifth, an all-day task on every tenth, some combined durations.
QByteArray calendarText(int events)
{
    QByteArray out;
    out.reserve(qsizetype(events) * 330);
    out += "BEGIN:VCALENDAR\r\nVERSION\r\n :2.0\r\n"
           "PRODID\r\n :-//Mozilla.org/NONSGML Mozilla Calendar V1.0//EN\r\n";
    for (int i = 0; i < events; ++i) {
        const QDate day = QDate(2030, 1, 1).addDays(i % 3650);
        const QByteArray date = day.toString(u"yyyyMMdd").toLatin1();
        const QByteArray hour = QByteArray::number(8 + i % 10).rightJustified(2, '0');
        if (i % 10 == 9) {
            out += "BEGIN:VTODO\r\nUID\r\n :" + QByteArray::number(i)
                   + "-todo-4c1f-9b7e-5a2d8e6f0c13\r\n"
                   "SUMMARY\r\n :Task number " + QByteArray::number(i) + "\r\n"
                   "DUE\r\n ;VALUE=DATE\r\n :" + date + "\r\n"
                   "BEGIN:VALARM\r\nTRIGGER\r\n ;RELATED=END\r\n :-P1D\r\nEND:VALARM\r\n"
                   "END:VTODO\r\n";
            continue;
        }
        out += "BEGIN:VEVENT\r\nUID\r\n :" + QByteArray::number(i)
               + "-event-4c1f-9b7e-5a2d8e6f0c13\r\n"
               "SUMMARY\r\n :Meeting number " + QByteArray::number(i) + "\r\n"
               "STATUS\r\n :CONFIRMED\r\nCLASS\r\n :PRIVATE\r\n";
        if (i % 5 == 0)
            out += "ATTENDEE\r\n ;MEMBER=Team " + QByteArray::number(i % 17) + "\r\n :mailto:team"
                   + QByteArray::number(i % 17) + "@example.org\r\n";
        out += "DTSTART\r\n :" + date + "T" + hour + "0000\r\n"
               "DTEND\r\n :" + date + "T" + hour + "3000\r\n"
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

// The same bits for the same event on every run and every machine.
quint64 mix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

int pick(quint64 bits, int shift, int count)
{
    return int((bits >> shift) % quint64(count));
}

template <typename T, size_t N>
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
        while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        out.append(line.substr(0, cut));
        out.append("\r\n ");
        line.remove_prefix(cut);
        room = kMaxOctets - 1;
    }
    out.append(line);
    out.append("\r\n");
}

enum class ClockForm { Zoned, Utc, Floating };

// 60 % of the times in the calendar's zone, 25 % in UTC, 15 % floating.
ClockForm clockForm(int share)
{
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
    if (form == ClockForm::Zoned)
        line += ";TZID=Europe/Berlin";
    return line + ':' + timeText(form, day, minuteOfDay);
}

const char *const kSummaries[] = {
    "Team meeting",           "Sprint review",         "1:1 with Anna",
    "Zahnarzt – Kontrolle",   "Call with the bank\\, mortgage", "Lunch",
    "Elternabend",            "Yoga",                  "Quarterly planning\\; budget",
    "Café with Jürgen",       "Release go/no-go",      "Kita: Sommerfest",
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
const Person kPeople[] = {
    {"Anna Schmidt", "anna.schmidt@example.org"},
    {"\"Müller, Jürgen\"", "j.mueller@example.org"},
    {"Priya Raman", "priya.raman@example.com"},
    {"Tom O'Neil", "tom.oneil@example.net"},
    {"Lena Vogel", "lena@vogel.example"},
};
const char *const kWeekdays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

constexpr const char *kCalendarStart =
    "BEGIN:VCALENDAR\r\n"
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
    std::snprintf(uid, sizeof uid, "UID:%08x-%04x-4%03x-a%03x-%012d@example.com",
                  unsigned(bits >> 32), unsigned(bits >> 16) & 0xffffu,
                  unsigned(bits >> 4) & 0xfffu, unsigned(bits >> 20) & 0xfffu, i);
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
    const char *const before = turn % 4 == 1 ? "-PT1H30M" : "-PT15M";
    out += "BEGIN:VALARM\r\n";
    if (turn % 5 == 0) {
        out += "ACTION:EMAIL\r\n";
        addLine(out, "SUMMARY:Reminder: " + std::string(summary));
        addLine(out, "DESCRIPTION:" + std::string(summary) + " begins soon.");
        addLine(out, std::string("ATTENDEE:mailto:") + kPeople[i % std::size(kPeople)].address);
    } else {
        out += "ACTION:DISPLAY\r\nDESCRIPTION:This is an event reminder\r\n";
    }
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
    const int count = 1 + pick(bits, 36, 2);
    addLine(out, std::string("ORGANIZER;CN=") + kPeople[first].name + ":mailto:"
                     + kPeople[first].address);
    for (int a = 1; a <= count; ++a) {
        const Person &person = kPeople[(first + a) % people];
        addLine(out, std::string("ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=")
                         + (a == 1 ? "ACCEPTED" : "NEEDS-ACTION") + ";RSVP=TRUE;CN="
                         + person.name + ";X-NUM-GUESTS=0:mailto:" + person.address);
    }
}

// The first day of the years ahead of the present on which single events and tasks lie.
const QDate kFirstDay(2026, 3, 2);

void addTask(std::string &out, int i, quint64 bits)
{
    const std::string summary = "Task number " + std::to_string(i) + ": "
                                + choose(kSummaries, bits, 40);
    const QDate due = kFirstDay.addDays(pick(bits, 0, 3650));
    const int minute = (8 + pick(bits, 44, 10)) * 60;
    const bool allDay = pick(bits, 48, 4) == 0;
    const ClockForm form = pick(bits, 50, 3) == 0 ? ClockForm::Utc : ClockForm::Zoned;
    out += "BEGIN:VTODO\r\n";
    addHeader(out, i, bits, summary, kNow.date());
    // Half give a start as well; the others have their due time only.
    if (pick(bits, 52, 2) == 0) {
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
    const std::string summary = std::string(choose(kSummaries, bits, 40)) + " (series "
                                + std::to_string(i) + ")";
    const QDate start = QDate(2019, 1, 7).addDays(pick(bits, 0, 6 * 365));
    const int minute = (7 + pick(bits, 44, 11)) * 60 + 15 * pick(bits, 48, 4);
    // Series are mostly in the calendar's zone: 70 %, 15 % UTC, 15 % floating.
    const int share = pick(bits, 50, 20);
    const ClockForm form = share < 14 ? ClockForm::Zoned
                           : share < 17 ? ClockForm::Utc
                                        : ClockForm::Floating;
    const std::string weekday = kWeekdays[start.dayOfWeek() - 1];
    const char *const utcOrFloating = form == ClockForm::Floating ? "" : "Z";
    std::string rule;
    int step = 7; // days between occurrences on the start's weekday
    switch (pick(bits, 54, 10)) {
    case 0: case 1: case 2: case 3:
        rule = "FREQ=WEEKLY;BYDAY=" + weekday;
        if (pick(bits, 58, 2) == 0)
            rule += std::string(",") + kWeekdays[(start.dayOfWeek() + 1) % 7];
        break;
    case 4:
        rule = "FREQ=WEEKLY;INTERVAL=2;BYDAY=" + weekday;
        step = 14;
        break;
    case 5: case 6:
        step = 1 + pick(bits, 58, 3);
        rule = "FREQ=DAILY;INTERVAL=" + std::to_string(step);
        break;
    case 7: // ends in a year ahead
        rule = "FREQ=WEEKLY;UNTIL=20271231T225959" + std::string(utcOrFloating) + ";BYDAY="
               + weekday;
        break;
    case 8: // ended after a year
        rule = "FREQ=WEEKLY;BYDAY=" + weekday + ";UNTIL=" + dateText(start.addDays(364))
               + "T215959" + utcOrFloating;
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
        const qint64 toNow = start.daysTo(kNow.date());
        const QDate ahead = start.addDays((toNow + step - 1) / step * step);
        out += timeProperty("EXDATE", form, start.addDays(3 * step), minute) + "\r\n";
        out += timeProperty("EXDATE", form, ahead, minute) + "\r\n";
    }
    out += "STATUS:CONFIRMED\r\nSEQUENCE:1\r\nTRANSP:OPAQUE\r\n";
    addAlarm(out, i, summary, false);
    out += "END:VEVENT\r\n";
}

void addEvent(std::string &out, int i, quint64 bits)
{
    const std::string summary = std::string(choose(kSummaries, bits, 40)) + " "
                                + std::to_string(i);
    const QDate day = kFirstDay.addDays(pick(bits, 0, 3650));
    const int minute = (7 + pick(bits, 44, 12)) * 60 + 15 * pick(bits, 48, 4);
    const ClockForm form = clockForm(pick(bits, 50, 20));
    out += "BEGIN:VEVENT\r\n";
    addHeader(out, i, bits, summary, kNow.date());
    addLine(out, std::string("LOCATION:") + choose(kLocations, bits, 27));
    out += pick(bits, 30, 5) == 0 ? "STATUS:TENTATIVE\r\n" : "STATUS:CONFIRMED\r\n";
    out += timeProperty("DTSTART", form, day, minute) + "\r\n";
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

// Events as web and desktop calendars export them: the calendar's zone defined at the top,
// every tenth a task with a due time, a tenth repeating series begun years ago, the rest
// single events in the ten years after the present, in no particular order.
void addComponent(std::string &out, int i)
{
    const quint64 bits = mix(quint64(i));
    if (i % 10 == 9)
        addTask(out, i, bits);
    else if (i % 10 == 4)
        addSeries(out, i, bits);
    else
        addEvent(out, i, bits);
}

QByteArray standardCalendarText(int events)
{
    std::string out;
    out.reserve(size_t(events) * 900);
    out += kCalendarStart;
    for (int i = 0; i < events; ++i)
        addComponent(out, i);
    out += "END:VCALENDAR\r\n";
    return QByteArray(out.data(), qsizetype(out.size()));
}

// The same events as sync tools keep them: a file for each, in folder, named by its number.
bool writeStandardFolder(const QString &folder, int events)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < events; ++i) {
        std::string text = kCalendarStart;
        addComponent(text, i);
        text += "END:VCALENDAR\r\n";
        QFile out(QStringLiteral("%1/%2.ics").arg(folder).arg(i, 6, 10, QLatin1Char('0')));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || out.write(text.data(), qint64(text.size())) != qint64(text.size()))
            return false;
    }
    return true;
}

// --- Runs of other programs ----------------------------------------------------------------

bool readAll(int fd, void *data, size_t size)
{
    char *at = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = read(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const void *data, size_t size)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

// One run of a program: its wall time from before its fork to after its end, and its peak
// resident size.
struct Run
{
    int status = -1; // the exit status, 128 + the signal for one killed, -1 for not started
    double seconds = 0;
    qint64 maxRssKb = 0;
};

// Starts the measured programs from a small process forked before the bench builds anything.
// Linux carries a process's peak resident size across exec, so a child forked from the bench
// itself would be charged for the calendars the bench holds.
class Launcher
{
public:
    Launcher() = default;
    Launcher(const Launcher &) = delete;
    Launcher &operator=(const Launcher &) = delete;
    ~Launcher()
    {
        if (m_pid <= 0)
            return;
        close(m_requests); // the launcher ends on the end of its input
        close(m_replies);
        waitpid(m_pid, nullptr, 0);
    }

    bool start()
    {
        int requests[2], replies[2];
        if (pipe2(requests, O_CLOEXEC) != 0)
            return false;
        if (pipe2(replies, O_CLOEXEC) != 0)
            return false;
        m_pid = fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            close(requests[1]);
            close(replies[0]);
            serve(requests[0], replies[1]);
        }
        close(requests[0]);
        close(replies[1]);
        m_requests = requests[1];
        m_replies = replies[0];
        return true;
    }

    // Runs argv[0] (a path) with its standard output sent to outPath, on the given CPUs only
    // (all when none are given).
    Run run(const std::vector<std::string> &argv, const std::string &outPath,
            const std::vector<int> &cpus = {})
    {
        std::string cpuList;
        for (int cpu : cpus)
            cpuList += std::to_string(cpu) + ' ';
        std::string request = cpuList + '\0' + outPath + '\0';
        for (const std::string &arg : argv)
            request += arg + '\0';
        const auto size = uint32_t(request.size());
        Run run;
        if (!writeAll(m_requests, &size, sizeof size)
            || !writeAll(m_requests, request.data(), request.size())
            || !readAll(m_replies, &run, sizeof run))
            run.status = -1;
        return run;
    }

private:
    [[noreturn]] static void serve(int requests, int replies)
    {
        for (;;) {
            uint32_t size = 0;
            if (!readAll(requests, &size, sizeof size))
                _exit(0);
            std::string request(size, '\0');
            if (!readAll(requests, request.data(), size))
                _exit(0);
            std::vector<std::string> fields;
            for (size_t at = 0; at < request.size();) {
                const size_t end = request.find('\0', at);
                fields.push_back(request.substr(at, end - at));
                at = end + 1;
            }
            Run run;
            if (fields.size() < 3) { // CPUs, output, program
                if (!writeAll(replies, &run, sizeof run))
                    _exit(0);
                continue;
            }
            cpu_set_t cpus;
            CPU_ZERO(&cpus);
            bool pinned = false;
            for (const char *at = fields[0].c_str(); *at;) {
                char *end = nullptr;
                CPU_SET(int(std::strtol(at, &end, 10)), &cpus);
                pinned = true;
                at = *end ? end + 1 : end;
            }
            std::vector<char *> args;
            for (size_t f = 2; f < fields.size(); ++f)
                args.push_back(fields[f].data());
            args.push_back(nullptr);

            timespec begin{}, end{};
            clock_gettime(CLOCK_MONOTONIC, &begin);
            const pid_t pid = fork();
            if (pid == 0) {
                if (pinned && sched_setaffinity(0, sizeof cpus, &cpus) != 0)
                    _exit(126);
                const int out = open(fields[1].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                     0644);
                if (out < 0 || dup2(out, STDOUT_FILENO) < 0)
                    _exit(126);
                execv(args[0], args.data());
                _exit(127);
            }
            int status = 0;
            rusage usage{};
            pid_t waited = -1;
            if (pid > 0) {
                do
                    waited = wait4(pid, &status, 0, &usage);
                while (waited < 0 && errno == EINTR);
            }
            clock_gettime(CLOCK_MONOTONIC, &end);
            if (waited == pid) {
                run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                run.seconds = double(end.tv_sec - begin.tv_sec)
                              + double(end.tv_nsec - begin.tv_nsec) / 1e9;
                run.maxRssKb = usage.ru_maxrss;
            }
            if (!writeAll(replies, &run, sizeof run))
                _exit(0);
        }
    }

    pid_t m_pid = -1;
    int m_requests = -1;
    int m_replies = -1;
};

// Asks the kernel to forget the file's cached pages (they are clean: the file was synced).
void dropFromCache(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// The first two CPUs this process may run on, or fewer.
std::vector<int> firstTwoCpus()
{
    std::vector<int> cpus;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    }
    return cpus;
}

// --- Reloads, in a child of their own ------------------------------------------------------

qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Loads the file kLoads times as the program reloads it, the list of one load alive until the
// next load's list replaces it, the memory of the old one then given back, and prints the resident size after each load in KiB, then the
// number of alarms.
int reloadSeries(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString path = QFile::decodeName(argv[2]);
    const AlarmHorizon horizon = AlarmHorizon::from(kNow);
    bool failed = false;
    const auto load = [&] {
        Outcome<CalendarReader::Alarms> result = CalendarReader::loadFile(path, horizon, false);
        failed = failed || !result.ok();
        return result.ok() ? std::move(result->alarms) : AlarmList();
    };
    AlarmList list = load();
    CalendarReader::returnFreedMemory();
    std::printf("%lld", statusKb("VmRSS"));
    for (int n = 1; n < kLoads; ++n) {
        list = load();
        CalendarReader::returnFreedMemory();
        std::printf(" %lld", statusKb("VmRSS"));
    }
    std::printf(" %lld\n", qint64(list.size()));
    return failed ? 1 : 0;
}

// --- The bench -----------------------------------------------------------------------------

struct Options
{
    std::vector<int> sizes{1000, 10000, 100000};
    int repeat = 15;
    QString dir;
    bool cold = false;
    std::vector<CalendarReader::Layout> layouts{CalendarReader::Layout::Legacy,
                                                CalendarReader::Layout::Standard};
    QString tool = QStringLiteral(BRINDLECAP_ALARMS_TOOL);
    bool folder = false;
};

constexpr const char *kUsage =
    "usage: calendar_bench [--events 1000,10000,100000] [--repeat 15] [--dir DIR] [--cold]\n"
    "                      [--layout legacy|standard|both] [--tool PATH] [--folder]\n";

bool parseOptions(const QStringList &args, Options *options)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == u"--cold" || arg == u"--folder") {
            (arg == u"--cold" ? options->cold : options->folder) = true;
            continue;
        }
        if (i + 1 == args.size())
            return false;
        const QString value = args[++i];
        if (arg == u"--events") {
            options->sizes.clear();
            for (const QString &n : value.split(u',')) {
                bool ok = false;
                const int events = n.toInt(&ok);
                if (!ok || events <= 0)
                    return false;
                options->sizes.push_back(events);
            }
        } else if (arg == u"--repeat") {
            options->repeat = value.toInt();
            if (options->repeat <= 0)
                return false;
        } else if (arg == u"--dir" && !value.isEmpty()) {
            options->dir = value;
        } else if (arg == u"--tool" && !value.isEmpty()) {
            options->tool = value;
        } else if (arg == u"--layout") {
            using Layout = CalendarReader::Layout;
            if (value == u"legacy")
                options->layouts = {Layout::Legacy};
            else if (value == u"standard")
                options->layouts = {Layout::Standard};
            else if (value == u"both")
                options->layouts = {Layout::Legacy, Layout::Standard};
            else
                return false;
        } else {
            return false;
        }
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double best(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

constexpr double kMiB = 1024.0 * 1024.0;

// The timings of one file under one placement.
struct Timing
{
    bool ok = true; // every run of the helper exited with 0
    double toolBest = 0, toolMedian = 0, wcBest = 0, wcMedian = 0;
    qint64 peakKb = 0;
    double ratio() const { return wcBest > 0 ? toolBest / wcBest : -1; }
};

// What the targets are judged on: the largest file of a layout.
struct Verdict
{
    const char *layout = "";
    int events = 0;
    qint64 bytes = 0;
    Timing all, pinned;
    bool havePinned = false;
    qint64 peakKb = 0;
    std::vector<qint64> reloadKb; // after each load; empty when the child failed
    qint64 reloadAlarms = 0;
};

const char *layoutName(CalendarReader::Layout layout)
{
    return layout == CalendarReader::Layout::Legacy ? "legacy" : "standard";
}

std::string cpuText(const std::vector<int> &cpus)
{
    if (cpus.empty())
        return "all";
    std::string text;
    for (int cpu : cpus) {
        if (!text.empty())
            text += ',';
        text += std::to_string(cpu);
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], kReloadFlag) == 0)
        return reloadSeries(argc, argv);

    // Forked while the bench is still small: see Launcher.
    Launcher launcher;
    if (!launcher.start()) {
        std::perror("calendar_bench: cannot start the launcher");
        return 2;
    }
    QCoreApplication app(argc, argv);
    Options options;
    if (!parseOptions(app.arguments().mid(1), &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string tool = QFile::encodeName(QFileInfo(options.tool).absoluteFilePath())
                                 .toStdString();
    const std::string wc = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("wc")))
                               .toStdString();
    const std::string self = QFile::encodeName(QCoreApplication::applicationFilePath())
                                 .toStdString();
    if (access(tool.c_str(), X_OK) != 0 || wc.empty()) {
        std::fprintf(stderr, "calendar_bench: cannot run %s\n",
                     wc.empty() ? "wc" : tool.c_str());
        return 2;
    }
    QTemporaryDir tempDir;
    const QString dir = options.dir.isEmpty() ? tempDir.path() : options.dir;
    const std::vector<int> pinnedCpus = firstTwoCpus();
    const bool canPin = pinnedCpus.size() == 2;
    const int largest = *std::max_element(options.sizes.begin(), options.sizes.end());

    std::printf("brindlecap-alarms: %s FILE --now %s > /dev/null\n", tool.c_str(), kNowArgument);
    std::printf("%d runs of each program for each file and placement, page cache %s;"
                " pinned runs on CPUs %s\n\n",
                options.repeat, options.cold ? "dropped before every run" : "warm",
                canPin ? cpuText(pinnedCpus).c_str() : "(fewer than two CPUs: none)");
    std::printf("%-8s %7s %10s %9s %7s %4s | %9s %9s | %8s %8s | %7s %7s | %9s %6s\n", "layout",
                "events", "bytes", "lines", "alarms", "cpus", "tool best", "tool med",
                "wc best", "wc med", "best/wc", "med/wc", "peak RSS", "/file");
    std::fflush(stdout);

    std::vector<Verdict> verdicts;
    for (const CalendarReader::Layout layout : options.layouts) {
        Verdict verdict;
        verdict.layout = layoutName(layout);
        verdict.events = largest;
        for (const int events : options.sizes) {
            const QString path = QStringLiteral("%1/%2-%3.ics")
                                     .arg(dir, QString::fromLatin1(layoutName(layout)))
                                     .arg(events);
            qint64 bytes = 0, lines = 0;
            {
                const QByteArray text = layout == CalendarReader::Layout::Legacy
                                            ? calendarText(events)
                                            : standardCalendarText(events);
                QFile out(path);
                if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
                    || out.write(text) != text.size() || !out.flush()
                    || fsync(out.handle()) != 0) {
                    std::fprintf(stderr, "calendar_bench: cannot write %s\n", qPrintable(path));
                    return 2;
                }
                bytes = text.size();
                lines = text.count('\n');
            }
            const std::string file = QFile::encodeName(path).toStdString();
            const std::vector<std::string> toolArgs{tool, file, "--now", kNowArgument};
            const std::vector<std::string> wcArgs{wc, "-l", file};

            // Once for the alarm count; this brings the file into the page cache, as one run
            // of wc does for wc.
            const std::string listPath = file + ".alarms";
            const Run listed = launcher.run(toolArgs, listPath);
            qint64 alarms = -1;
            if (listed.status == 0) {
                QFile list(QFile::decodeName(listPath.c_str()));
                if (list.open(QIODevice::ReadOnly))
                    alarms = list.readAll().count('\n');
            }
            QFile::remove(QFile::decodeName(listPath.c_str()));
            launcher.run(wcArgs, "/dev/null");

            std::vector<std::vector<int>> placements{{}};
            if (canPin)
                placements.push_back(pinnedCpus);
            for (const std::vector<int> &cpus : placements) {
                std::vector<double> toolTimes, wcTimes;
                Timing timing;
                timing.ok = listed.status == 0;
                for (int r = 0; r < options.repeat; ++r) {
                    if (options.cold)
                        dropFromCache(file);
                    const Run counted = launcher.run(wcArgs, "/dev/null", cpus);
                    if (options.cold)
                        dropFromCache(file);
                    const Run listedNow = launcher.run(toolArgs, "/dev/null", cpus);
                    if (counted.status != 0 || listedNow.status != 0)
                        timing.ok = false;
                    wcTimes.push_back(counted.seconds);
                    toolTimes.push_back(listedNow.seconds);
                    timing.peakKb = std::max(timing.peakKb, listedNow.maxRssKb);
                }
                timing.toolBest = best(toolTimes);
                timing.toolMedian = median(toolTimes);
                timing.wcBest = best(wcTimes);
                timing.wcMedian = median(wcTimes);
                std::printf("%-8s %7d %10lld %9lld %7lld %4s | %7.2fms %7.2fms | %6.2fms %6.2fms"
                            " | %6.2fx %6.2fx | %5.1f MiB %5.2fx%s\n",
                            layoutName(layout), events, bytes, lines, alarms,
                            cpuText(cpus).c_str(), timing.toolBest * 1e3,
                            timing.toolMedian * 1e3, timing.wcBest * 1e3,
                            timing.wcMedian * 1e3, timing.ratio(),
                            timing.wcMedian > 0 ? timing.toolMedian / timing.wcMedian : -1,
                            double(timing.peakKb) / 1024, timing.peakKb * 1024.0 / double(bytes),
                            timing.ok ? "" : "  (a run failed)");
                std::fflush(stdout);
                if (events == largest) {
                    (cpus.empty() ? verdict.all : verdict.pinned) = timing;
                    verdict.peakKb = std::max(verdict.peakKb, timing.peakKb);
                }
            }
            if (events != largest)
                continue;
            verdict.bytes = bytes;
            verdict.havePinned = canPin;
            const std::string seriesPath = file + ".reloads";
            if (launcher.run({self, kReloadFlag, file}, seriesPath).status == 0) {
                QFile series(QFile::decodeName(seriesPath.c_str()));
                if (series.open(QIODevice::ReadOnly)) {
                    const QList<QByteArray> fields = series.readAll().trimmed().split(' ');
                    if (fields.size() == kLoads + 1) {
                        for (int load = 0; load < kLoads; ++load)
                            verdict.reloadKb.push_back(fields[load].toLongLong());
                        verdict.reloadAlarms = fields[kLoads].toLongLong();
                    }
                }
            }
            QFile::remove(QFile::decodeName(seriesPath.c_str()));
        }
        verdicts.push_back(verdict);
    }

    // A folder of one-event files against the same events in one file, page cache warm: what
    // a folder costs beyond its events is a file's opening and reading, a file at a time.
    struct FolderVerdict
    {
        std::string where;
        double ratio = -1;
    };
    std::vector<FolderVerdict> folderVerdicts;
    if (options.folder) {
        std::printf("\nbrindlecap-alarms on a folder of one-event files against the same events"
                    " in one file, %d runs each, page cache warm:\n", options.repeat);
        std::printf("%7s %4s | %9s %9s | %11s %11s | %11s\n", "events", "cpus", "file best",
                    "file med", "folder best", "folder med", "folder/file");
        for (const int events : options.sizes) {
            const QString path = QStringLiteral("%1/standard-%2.ics").arg(dir).arg(events);
            const QString folder = QStringLiteral("%1/standard-%2").arg(dir).arg(events);
            const QByteArray text = standardCalendarText(events);
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || out.write(text) != text.size() || !out.flush()
                || !writeStandardFolder(folder, events)) {
                std::fprintf(stderr, "calendar_bench: cannot write %s\n", qPrintable(folder));
                return 2;
            }
            out.close();
            const std::vector<std::string> fileArgs{tool, QFile::encodeName(path).toStdString(),
                                                    "--now", kNowArgument};
            const std::vector<std::string> folderArgs{
                tool, QFile::encodeName(folder).toStdString(), "--now", kNowArgument};
            // Once each, so that both are in the page cache.
            launcher.run(fileArgs, "/dev/null");
            launcher.run(folderArgs, "/dev/null");
            std::vector<std::vector<int>> placements{{}};
            if (canPin)
                placements.push_back(pinnedCpus);
            for (const std::vector<int> &cpus : placements) {
                std::vector<double> fileTimes, folderTimes;
                bool ok = true;
                for (int r = 0; r < options.repeat; ++r) {
                    const Run inFile = launcher.run(fileArgs, "/dev/null", cpus);
                    const Run inFolder = launcher.run(folderArgs, "/dev/null", cpus);
                    ok = ok && inFile.status == 0 && inFolder.status == 0;
                    fileTimes.push_back(inFile.seconds);
                    folderTimes.push_back(inFolder.seconds);
                }
                const double ratio = ok ? best(folderTimes) / best(fileTimes) : -1;
                std::printf("%7d %4s | %7.2fms %7.2fms | %9.2fms %9.2fms | %10.2fx%s\n", events,
                            cpuText(cpus).c_str(), best(fileTimes) * 1e3,
                            median(fileTimes) * 1e3, best(folderTimes) * 1e3,
                            median(folderTimes) * 1e3, ratio, ok ? "" : "  (a run failed)");
                std::fflush(stdout);
                if (events == largest)
                    folderVerdicts.push_back({cpus.empty() ? "all CPUs" : "CPUs " + cpuText(cpus),
                                              ratio});
            }
        }
    }

    std::printf("\nresident size (VmRSS) after each of %d loads in one fresh process, the"
                " previous list alive until the next replaces it:\n", kLoads);
    std::printf("%-8s %7s %7s |", "layout", "events", "alarms");
    for (int load = 1; load <= kLoads; ++load)
        std::printf(" %9s", ("load " + std::to_string(load)).c_str());
    std::printf(" | growth, 2nd to %dth\n", kLoads);
    for (const Verdict &v : verdicts) {
        std::printf("%-8s %7d %7lld |", v.layout, v.events, v.reloadAlarms);
        if (v.reloadKb.empty()) {
            std::printf(" (the loads failed)\n");
            continue;
        }
        for (const qint64 kb : v.reloadKb)
            std::printf(" %5.1f MiB", double(kb) / 1024);
        const qint64 growth = v.reloadKb[kLoads - 1] - v.reloadKb[1];
        std::printf(" | %+.1f MiB (%.1f %% of the file)\n", double(growth) / 1024,
                    100.0 * double(growth) * 1024 / double(v.bytes));
    }

    std::printf("\ntargets for the largest file of each layout: helper <= %.0fx wc -l (best"
                " against best), peak RSS < %.0fx the file, reload growth <= %.0f %% of the file"
                " (1 MiB at least):\n",
                kTimeTarget, kMemoryTarget, kReloadGrowthShare * 100);
    bool allMet = true;
    for (const Verdict &v : verdicts) {
        std::vector<std::string> missed;
        const auto judge = [&](bool met, const std::string &what) {
            if (!met)
                missed.push_back(what);
            return met ? "met" : "MISSED";
        };
        std::printf("  %-8s %d events:", v.layout, v.events);
        const auto judgeTime = [&](const Timing &timing, const std::string &where) {
            const bool met = timing.ok && timing.ratio() >= 0 && timing.ratio() <= kTimeTarget;
            std::printf(" %s %.2fx %s;", where.c_str(), timing.ratio(),
                        judge(met, (timing.ok ? "time on " : "the helper failed on ") + where));
        };
        judgeTime(v.all, "all CPUs");
        if (v.havePinned)
            judgeTime(v.pinned, "CPUs " + cpuText(pinnedCpus));
        const double memory = double(v.peakKb) * 1024 / double(v.bytes);
        std::printf(" peak %.2fx %s;", memory,
                    judge(v.peakKb > 0 && memory < kMemoryTarget, "peak memory"));
        if (v.reloadKb.empty()) {
            std::printf(" reloads %s\n", judge(false, "the reloads failed"));
        } else {
            const double growth = double(v.reloadKb[kLoads - 1] - v.reloadKb[1]) * 1024;
            std::printf(" reload growth %+.1f MiB %s\n", growth / kMiB,
                        judge(growth <= std::max(kReloadGrowthShare * double(v.bytes),
                                                 kReloadGrowthFloor),
                              "reload growth"));
        }
        if (!missed.empty()) {
            allMet = false;
            std::string list;
            for (const std::string &what : missed) {
                if (!list.empty())
                    list += ", ";
                list += what;
            }
            std::printf("  MISSED for the %s layout: %s\n", v.layout, list.c_str());
        }
    }
    if (!folderVerdicts.empty()) {
        std::printf("  folder of %d one-event files <= %.0fx the same events in one file:", largest,
                    kFolderTarget);
        bool met = true;
        for (const FolderVerdict &v : folderVerdicts) {
            const bool here = v.ratio >= 0 && v.ratio <= kFolderTarget;
            met = met && here;
            std::printf(" %s %.2fx %s;", v.where.c_str(), v.ratio, here ? "met" : "MISSED");
        }
        std::printf("\n");
        if (!met) {
            allMet = false;
            std::printf("  MISSED for the folder: time\n");
        }
    }
    std::printf("%s\n", allMet ? "all targets met" : "targets MISSED");
    return allMet ? 0 : 1;
}
