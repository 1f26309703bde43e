#include "app/tray_status.h"

#include <gtest/gtest.h>

namespace {

using Kind = TrayStatus::LoadState::Kind;

const QLocale kBritish(QLocale::English, QLocale::UnitedKingdom);
// Monday, 1 November 2004.
const QDateTime kNow(QDate(2004, 11, 1), QTime(9, 30));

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
    EXPECT_EQ(TrayStatus::tip({Kind::NotLoaded, {}}, {}, kNow, kBritish, 2),
              "No calendar loaded yet\n2 alert mails waiting to be sent");
    // After the lines of the further calendars that fail.
    EXPECT_EQ(TrayStatus::tip({Kind::Loaded, {}, {"Holidays: the server did not answer"}}, {}, kNow,
                              kBritish, 1),
              "No alarms to come\nHolidays: the server did not answer\n1 alert mail waiting to be "
              "sent");
}

TEST(TrayStatusTest, TheTipSaysWhatIsToComeOrWhyNothingIs)
{
    const struct
    {
        const char *name;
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
         {Kind::Loaded,
          {},
          {"https://x.test/a.ics: not read yet", "b.ics could not be read: gone"}},
         {alarm("Dentist", "20041101100000")},
         "1 alarm to come\nNext: Dentist, 10:00\nhttps://x.test/a.ics: not read yet\n"
         "b.ics could not be read: gone"},
        {"further calendars and an unreadable file",
         {Kind::Unreadable, "denied", {"c.ics could not be read: " + QString(100, u'y')}},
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
