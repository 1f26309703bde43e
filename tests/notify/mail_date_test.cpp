/*
 * Pins the text of a mail's date: the offset as a sign and four digits, and the whole line with
 * English names and zero-padded fields. Most dates carry a fixed offset, one test takes the offset
 * from a real time zone, and the last parses the text back with Qt. The fixture makes German the
 * default locale, so names taken from that locale would show up as failures.
 */
#include "notify/mail_date.h"
#include "tests/support/qt_printers.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

TEST(FormatUtcOffset, SignHoursAndMinutes)
{
    // The sign belongs to the whole offset, not to the hours: -210 is 3 hours 30 minutes, "-0330",
    // and -30 has zero hours yet must still give "-0030".
    const struct
    {
        qint32 minutes;
        const char *text;
    } cases[] = {
        {0, "+0000"},    {60, "+0100"},   {330, "+0530"},  {345, "+0545"},
        {780, "+1300"},  {-300, "-0500"}, {-210, "-0330"}, {-570, "-0930"},
        {-720, "-1200"}, {-30, "-0030"},  {59, "+0059"},   {-1, "-0001"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatUtcOffset(c.minutes), QLatin1String(c.text)) << c.minutes;
}

class MailDateTest : public ::testing::Test
{
protected:
    // The names must not come from the desktop's language.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // The default locale is shared by the whole process, so German must not stay in force for
    // later tests.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(MailDateTest, EnglishNamesTwoDigitFieldsAndTheOffsetOfThatMoment)
{
    // Between them the dates cover all twelve months and all seven weekdays.
    const struct
    {
        QDate date;
        QTime time;
        int offsetMinutes;
        const char *text;
    } cases[] = {
        {QDate(2004, 9, 7), QTime(14, 5, 9), -300, "Tue, 07 Sep 2004 14:05:09 -0500"},
        {QDate(2004, 11, 1), QTime(0, 0, 5), 60, "Mon, 01 Nov 2004 00:00:05 +0100"},
        {QDate(2024, 2, 29), QTime(23, 59, 59), 330, "Thu, 29 Feb 2024 23:59:59 +0530"},
        {QDate(2021, 1, 11), QTime(1, 2, 3), 0, "Mon, 11 Jan 2021 01:02:03 +0000"},
        {QDate(2021, 2, 12), QTime(12, 0), 0, "Fri, 12 Feb 2021 12:00:00 +0000"},
        {QDate(2021, 3, 13), QTime(12, 0), 0, "Sat, 13 Mar 2021 12:00:00 +0000"},
        {QDate(2021, 4, 14), QTime(12, 0), 0, "Wed, 14 Apr 2021 12:00:00 +0000"},
        {QDate(2021, 5, 15), QTime(12, 0), 0, "Sat, 15 May 2021 12:00:00 +0000"},
        {QDate(2021, 6, 16), QTime(12, 0), 0, "Wed, 16 Jun 2021 12:00:00 +0000"},
        {QDate(2021, 7, 17), QTime(12, 0), 0, "Sat, 17 Jul 2021 12:00:00 +0000"},
        {QDate(2021, 8, 18), QTime(12, 0), 0, "Wed, 18 Aug 2021 12:00:00 +0000"},
        {QDate(2021, 9, 19), QTime(12, 0), 0, "Sun, 19 Sep 2021 12:00:00 +0000"},
        {QDate(2021, 10, 20), QTime(12, 0), 0, "Wed, 20 Oct 2021 12:00:00 +0000"},
        {QDate(2021, 11, 21), QTime(12, 0), 0, "Sun, 21 Nov 2021 12:00:00 +0000"},
        {QDate(2021, 12, 22), QTime(12, 0), -570, "Wed, 22 Dec 2021 12:00:00 -0930"},
    };
    for (const auto &c : cases) {
        // Qt takes the offset in seconds: -300 minutes becomes -18000.
        const QDateTime moment(c.date, c.time, Qt::OffsetFromUTC, c.offsetMinutes * 60);
        EXPECT_EQ(mailDate(moment), QLatin1String(c.text));
    }
}

TEST_F(MailDateTest, ZoneOffsetIsTheOneInEffectOnThatDay)
{
    // Daylight saving time decides the offset: July gives -0400, December -0500.
    const QTimeZone newYork("America/New_York");
    ASSERT_TRUE(newYork.isValid());
    EXPECT_EQ(mailDate(QDateTime(QDate(2004, 7, 4), QTime(9, 30), newYork)),
              QStringLiteral("Sun, 04 Jul 2004 09:30:00 -0400"));
    EXPECT_EQ(mailDate(QDateTime(QDate(2004, 12, 24), QTime(18, 0), newYork)),
              QStringLiteral("Fri, 24 Dec 2004 18:00:00 -0500"));
}

TEST(MailDate, ReadsBackAsAnInternetMailDate)
{
    const QDateTime moment(QDate(2004, 9, 7), QTime(14, 5, 9), Qt::OffsetFromUTC, -300 * 60);
    const QDateTime parsed = QDateTime::fromString(mailDate(moment), Qt::RFC2822Date);
    ASSERT_TRUE(parsed.isValid());
    // Both sides should be 19:05:09 UTC, so a lost or reversed offset would show.
    EXPECT_EQ(parsed.toUTC(), moment.toUTC());
}

} // namespace
