/*
 * Checks the texts made for the tray: the tip, the line for a further calendar, the names of
 * moments ahead and gone by, and the answer to a reload. Load state, alarms, current moment,
 * locale and the count of waiting mails are passed in as arguments, so the tests need neither an
 * icon nor the clock. The tip's lines keep a set order: the main calendar's state or next alarm,
 * then further calendars with a problem, then waiting mails.
 */
#include "app/tray_status.h"

#include <gtest/gtest.h>

namespace {

using Kind = TrayStatus::LoadState::Kind;

// Fixed so that the 24-hour times, English weekday names and day-first dates expected below do not
// depend on the machine's own locale.
const QLocale kBritish(QLocale::English, QLocale::UnitedKingdom);
// Monday, 1 November 2004.
const QDateTime kNow(QDate(2004, 11, 1), QTime(9, 30));

// Fills only the summary and the alarm time, given as fourteen digits.
AlarmEntry alarm(const QString &summary, const QString &time)
{
    return AlarmEntry{summary, QString(), {}, LocalWallTime::fromText(time), QString(), {}};
}

// Each row: the mails waiting in the outbox, and the line the tip has for them.
TEST(TrayStatusTest, TheTipCountsTheMailsWaiting)
{
    const struct
    {
        qsizetype waiting;
        const char *tip;
    } cases[] = {
        {0, "1 alarm to come\nNext: Dentist, 10:00"},
        {1, "1 alarm to come\nNext: Dentist, 10:00\n1 alert mail waiting to be sent"},
        {3, "1 alarm to come\nNext: Dentist, 10:00\n3 alert mails waiting to be sent"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.waiting);
        EXPECT_EQ(TrayStatus::tip({Kind::Loaded, {}}, {alarm("Dentist", "20041101100000")}, kNow,
                                  kBritish, c.waiting),
                  QString::fromUtf8(c.tip));
    }
    // Mails can be waiting whether or not a calendar is loaded, so their line follows the other
    // messages too.
    EXPECT_EQ(TrayStatus::tip({Kind::NotLoaded, {}}, {}, kNow, kBritish, 2),
              "No calendar loaded yet\n2 alert mails waiting to be sent");
    // After the lines of the further calendars that fail.
    EXPECT_EQ(TrayStatus::tip({Kind::Loaded, {}, {{"Holidays", "the server did not answer"}}}, {},
                              kNow, kBritish, 1),
              "No alarms to come\nHolidays could not be read: the server did not answer\n1 alert "
              "mail waiting to be sent");
}

// The next alarm is found by time, not by place: of 3, 2 and 20 November the one on the 2nd is
// named, with its weekday because it is not today. A summary loses its leading blanks and further
// lines before it is cut with an ellipsis.
TEST(TrayStatusTest, TheTipSaysWhatIsToComeOrWhyNothingIs)
{
    const struct
    {
        const char *name;
        // The kind, the reason shown for Unreadable, and the further calendars with a problem.
        // Each of those has a name, a reason and a flag, true for one not read yet, which then
        // needs no reason.
        TrayStatus::LoadState load;
        AlarmList toCome;
        const char *tip;
    } cases[] = {
        {"before the first load", {Kind::NotLoaded, {}}, {}, "No calendar loaded yet"},
        {"unreadable",
         {Kind::Unreadable, "/cal/home.ics: not a regular file"},
         {},
         "The calendar file could not be read: /cal/home.ics: not a regular file"},
        {"made empty",
         {Kind::CreatedEmpty, {}},
         {},
         "The calendar file was missing; an empty one was made"},
        {"nothing ahead", {Kind::Loaded, {}}, {}, "No alarms to come"},
        {"one today",
         {Kind::Loaded, {}},
         {alarm("Dentist", "20041101100000")},
         "1 alarm to come\nNext: Dentist, 10:00"},
        // The earliest, wherever it stands in the list.
        {"the next of several",
         {Kind::Loaded, {}},
         {alarm("Review", "20041103140000"), alarm("Dentist", "20041102100000"),
          alarm("Later", "20041120080000")},
         "3 alarms to come\nNext: Dentist, Tue 10:00"},
        {"a long summary of many lines",
         {Kind::Loaded, {}},
         {alarm("  " + QString(70, u'x') + "\nsecond line", "20041101100000")},
         "1 alarm to come\nNext: "
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\u2026, 10:00"},
        // The further calendars that fail or were not read yet follow, a line each, cut short.
        {"further calendars",
         {Kind::Loaded, {}, {{"https://x.test/a.ics", {}, true}, {"b.ics", "gone"}}},
         {alarm("Dentist", "20041101100000")},
         "1 alarm to come\nNext: Dentist, 10:00\nhttps://x.test/a.ics: not read yet\n"
         "b.ics could not be read: gone"},
        {"further calendars and an unreadable file",
         {Kind::Unreadable, "denied", {{"c.ics", QString(100, u'y')}}},
         {},
         "The calendar file could not be read: denied\nc.ics could not be read: "
         "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\u2026"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrayStatus::tip(c.load, c.toCome, kNow, kBritish).toStdString(),
                  QString::fromUtf8(c.tip).toStdString());
    }
}

// A further calendar's line keeps its reason whole, within the line's length, by giving up the
// middle of a long name; a reason too long for that is cut at its end.
TEST(TrayStatusTest, ALongCalendarNameGivesWayToTheReason)
{
    // host has 29 characters, so longName has 29 + 80 + 9 = 118, more than a whole line of 100
    // allows.
    const QString host = QStringLiteral("https://calendar.example.org/");
    const QString longName = host + QString(80, u'p') + QStringLiteral("/team.ics");
    const QString refused = QStringLiteral("sign-in refused by calendar.example.org");
    const struct
    {
        const char *name;
        TrayStatus::SourceProblem problem;
        // The limit for the whole line, in UTF-16 units. The words between name and reason take
        // 20, so with "gone" a name of 76 just fits in 100. A name of 77 has to shrink to 76: 38
        // units, the ellipsis and 37, the odd unit going to the front. For longName and refused,
        // 100 - 20 - 39 leaves 41, which is 20 + 1 + 20.
        qsizetype most;
        // With the long reason, longName's line is 21 for the name, 20 for the words, 58 of the
        // reason and the ellipsis: 100. The short name leaves the reason more room: 5 + 20 + 74 +
        // 1.
        QString line;
    } cases[] = {
        {"short enough stays whole", {"a.ics", "gone"}, 100, "a.ics could not be read: gone"},
        {"exactly the length stays whole",
         {QString(76, u'n'), "gone"},
         100,
         QString(76, u'n') + " could not be read: gone"},
        {"one over: the name's middle goes",
         {QString(77, u'n'), "gone"},
         100,
         QString(38, u'n') + u'\u2026' + QString(37, u'n') + " could not be read: gone"},
        {"a long address and a reason",
         {longName, refused},
         100,
         host.left(20) + u'\u2026' + QString(11, u'p') + "/team.ics could not be read: " + refused},
        {"a long address not read yet",
         {longName, {}, true},
         100,
         host + QString(14, u'p') + u'\u2026' + QString(33, u'p') + "/team.ics: not read yet"},
        // Too long a reason: the name keeps 21 characters, and the reason's end goes.
        {"a long address and a long reason",
         {longName, QString(90, u'r')},
         100,
         host.left(10) + u'\u2026' + "p/team.ics could not be read: " + QString(58, u'r')
             + u'\u2026'},
        {"a short name and a long reason",
         {"b.ics", QString(90, u'r')},
         100,
         "b.ics could not be read: " + QString(74, u'r') + u'\u2026'},
        {"only the first line of a reason",
         {"b.ics", "timed out\nmore detail"},
         100,
         "b.ics could not be read: timed out"},
        // A name of two-unit characters is not cut between the two halves of one: 13 units
        // kept on either side would split one there.
        {"surrogate pairs are kept whole",
         {QString::fromUtf8("\xf0\x9f\x93\x85").repeated(20), "gone"},
         51,
         QString::fromUtf8("\xf0\x9f\x93\x85").repeated(6) + u'\u2026'
             + QString::fromUtf8("\xf0\x9f\x93\x85").repeated(6) + " could not be read: gone"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = TrayStatus::sourceLine(c.problem, c.most);
        EXPECT_EQ(line.toStdString(), c.line.toStdString());
        // A line may stay below its limit: in the surrogate row 51 - 24 leaves 27 for the name,
        // but whole pairs give 12 + 1 + 12, so the line has 49.
        EXPECT_LE(line.size(), c.most);
    }
}

// Calendar days count, not hours: 00:05 tomorrow is less than a day away and still gets its
// weekday. Six days ahead is the last named that way, since the seventh, 8 November, is a Monday
// again like kNow. A day gone by gets its date, even yesterday.
TEST(TrayStatusTest, AMomentIsNamedByTimeTodayByWeekdayThisWeekAndByDateBeyond)
{
    const struct
    {
        QDateTime moment;
        const char *text;
    } cases[] = {
        {QDateTime(QDate(2004, 11, 1), QTime(23, 59)), "23:59"},
        {QDateTime(QDate(2004, 11, 2), QTime(0, 5)), "Tue 00:05"},
        {QDateTime(QDate(2004, 11, 7), QTime(8, 0)), "Sun 08:00"},
        {QDateTime(QDate(2004, 11, 8), QTime(8, 0)), "08/11/2004 08:00"},
        {QDateTime(QDate(2004, 10, 31), QTime(8, 0)), "31/10/2004 08:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrayStatus::when(c.moment, kNow, kBritish), QString::fromLatin1(c.text));
}

// Yesterday at 23:59 is under ten hours back and gets its weekday, as does 26 October, six days
// back; 25 October, the Monday before, needs its date. Here it is a day ahead that gets a date,
// even tomorrow, so the caller has to choose between when and whenPast by direction.
TEST(TrayStatusTest, AMomentGoneByIsNamedByTimeTodayByWeekdayThisPastWeekAndByDateBefore)
{
    const struct
    {
        QDateTime moment;
        const char *text;
    } cases[] = {
        {QDateTime(QDate(2004, 11, 1), QTime(0, 5)), "00:05"},
        {QDateTime(QDate(2004, 10, 31), QTime(23, 59)), "Sun 23:59"},
        {QDateTime(QDate(2004, 10, 26), QTime(8, 0)), "Tue 08:00"},
        {QDateTime(QDate(2004, 10, 25), QTime(8, 0)), "25/10/2004 08:00"},
        {QDateTime(QDate(2004, 11, 2), QTime(8, 0)), "02/11/2004 08:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrayStatus::whenPast(c.moment, kNow, kBritish), QString::fromLatin1(c.text));
}

// The count matters for a loaded calendar alone: the 4 passed with Unreadable does not appear.
// Zero takes the plural.
TEST(TrayStatusTest, AReloadFromTheMenuSaysWhatItFound)
{
    EXPECT_EQ(TrayStatus::reloaded({Kind::Loaded, {}}, 0), "Calendar reloaded: 0 alarms to come.");
    EXPECT_EQ(TrayStatus::reloaded({Kind::Loaded, {}}, 1), "Calendar reloaded: 1 alarm to come.");
    EXPECT_EQ(TrayStatus::reloaded({Kind::Unreadable, "denied"}, 4),
              "The calendar file could not be read: denied");
    EXPECT_EQ(TrayStatus::reloaded({Kind::CreatedEmpty, {}}, 0),
              "The calendar file was missing; an empty one was made.");
}

} // namespace
