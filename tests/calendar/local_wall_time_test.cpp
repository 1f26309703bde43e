#include "calendar/local_wall_time.h"
#include "tests/support/test_util.h"

#include <QDateTime>

#include <ctime>
#include <gtest/gtest.h>

namespace {

const QString kStampFormat = QStringLiteral("yyyyMMddHHmmss");

// Alarm times were once these 14 digits themselves, read and written with QDateTime: the
// typed time must mean what they meant, in both directions and in their order.
const char *const kReadings[] = {
    "00010101000000", // the first writable second
    "19691231235959", // before 1970: negative seconds
    "19700101000000",
    "20040229235959", // a leap day
    "20041101090145", "20041101120000",
    "21000301000000", // after 2100's missing leap day
    "99991231235959", // the last writable second
};

TEST(LocalWallTime, MeansWhatItsFourteenDigitsMeant)
{
    for (const char *text : kReadings) {
        SCOPED_TRACE(text);
        const QString digits = QString::fromLatin1(text);
        const LocalWallTime time = LocalWallTime::fromText(digits);
        ASSERT_FALSE(time.isNull());
        EXPECT_EQ(time.toText(), digits);
        const QDateTime moment = QDateTime::fromString(digits, kStampFormat);
        EXPECT_EQ(time.toDateTime(), moment);
        EXPECT_EQ(LocalWallTime::of(moment), time);
        EXPECT_EQ(LocalWallTime::fromSecs(time.secs()), time);
    }
    // Ordered as the texts are, and equal only where they are.
    for (const char *a : kReadings) {
        for (const char *b : kReadings) {
            const QString ta = QString::fromLatin1(a), tb = QString::fromLatin1(b);
            const LocalWallTime la = LocalWallTime::fromText(ta), lb = LocalWallTime::fromText(tb);
            EXPECT_EQ(la < lb, ta < tb) << a << " " << b;
            EXPECT_EQ(la == lb, ta == tb) << a << " " << b;
        }
    }
}

TEST(LocalWallTime, WhatNamesNoReadingIsTheNullTime)
{
    const char16_t *const texts[] = {
        u"",
        u"2004110112000",   // 13 digits
        u"200411011200000", // 15
        u"2004110112000x",
        u" 2004110112000",
        u"2004-11-01T1200",
        u"20040230120000", // no 30 February
        u"20050229120000", // no leap day in 2005
        u"20041301120000",
        u"20041100120000",
        u"20041101240000",
        u"20041101126000",
        u"20041101120060",
        u"00000101000000", // year 0
    };
    for (const char16_t *text : texts) {
        const QString digits = QString::fromUtf16(text);
        SCOPED_TRACE(digits.toStdString());
        EXPECT_TRUE(LocalWallTime::fromText(digits).isNull());
    }
    // Nor do seconds outside the years 0001-9999, or an invalid moment.
    EXPECT_TRUE(LocalWallTime::fromSecs(civil::kFirstSecs - 1).isNull());
    EXPECT_TRUE(LocalWallTime::fromSecs(civil::kEndSecs).isNull());
    EXPECT_TRUE(LocalWallTime::of(QDateTime()).isNull());

    // The null time is the empty text it stands for: written as nothing, no moment, and before
    // every reading.
    const LocalWallTime none;
    EXPECT_TRUE(none.isNull());
    EXPECT_TRUE(none.toText().isEmpty());
    char16_t out[14] = {u'?'};
    EXPECT_FALSE(none.writeText(out));
    EXPECT_EQ(out[0], u'?');
    EXPECT_FALSE(none.toDateTime().isValid());
    EXPECT_LT(none, LocalWallTime::fromText(u"00010101000000"));
}

// A moment's own date and time, in whatever zone it is given, as its 14 digits were written.
TEST(LocalWallTime, OfAMomentIsTheReadingItShows)
{
    const QDateTime utc(QDate(2004, 11, 1), QTime(14, 1, 45, 999), Qt::UTC);
    EXPECT_EQ(LocalWallTime::of(utc).toText(), utc.toString(kStampFormat));
    const QDateTime offset(QDate(2004, 11, 1), QTime(9, 1, 45), Qt::OffsetFromUTC, -5 * 3600);
    EXPECT_EQ(LocalWallTime::of(offset).toText(), offset.toString(kStampFormat));
}

#ifdef Q_OS_UNIX
// Windows takes its zone from the system's settings, not from a POSIX rule in TZ.
TEST(LocalWallTime, TheHoursOfAClockChangeAreReadAsQDateTimeReadsThem)
{
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "EST5EDT,M4.1.0,M10.5.0"); // New York's 2004 rule
    tzset();
    // 4 April 2004 skips 02:00-03:00; 31 October runs 01:00-02:00 twice.
    for (const char *text : {"20040404023000", "20041031013000", "20041031023000"}) {
        SCOPED_TRACE(text);
        const QString digits = QString::fromLatin1(text);
        const QDateTime moment = QDateTime::fromString(digits, kStampFormat);
        EXPECT_EQ(LocalWallTime::fromText(digits).toDateTime(), moment);
    }
    EXPECT_FALSE(LocalWallTime::fromText(u"20040404023000").toDateTime().isValid());
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}
#endif

} // namespace
