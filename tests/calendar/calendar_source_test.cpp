#include "calendar/calendar_source.h"
#include "tests/support/qt_printers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Kind = CalendarSource::Kind;

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::File:
        return "file";
    case Kind::Folder:
        return "folder";
    case Kind::Address:
        return "address";
    }
    return "?";
}

// What a setting or a command line names: told apart by its form, and a path by what is there.
TEST(CalendarSource, TellsFilesFoldersAndAddressesApart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"my calendars"_s));
    const QString folder = dir.filePath(u"my calendars"_s);
    const QString file = dir.filePath(u"home.ics"_s); // not there: a file all the same
    struct Row
    {
        QString text;
        Kind kind;
        QString location;
    } rows[] = {
        {u"https://cal.example.test/home.ics"_s, Kind::Address,
         u"https://cal.example.test/home.ics"_s},
        {u"http://cal.example.test/h.ics"_s, Kind::Address, u"http://cal.example.test/h.ics"_s},
        {u"webcal://cal.example.test/h.ics"_s, Kind::Address, u"webcal://cal.example.test/h.ics"_s},
        {u"WEBCAL://cal.example.test/h.ics"_s, Kind::Address, u"WEBCAL://cal.example.test/h.ics"_s},
        {u"HTTPS://cal.example.test/h.ics"_s, Kind::Address, u"HTTPS://cal.example.test/h.ics"_s},
        {file, Kind::File, file},
        {folder, Kind::Folder, folder},
        {folder + u'/', Kind::Folder, folder + u'/'},
        {u"home.ics"_s, Kind::File, u"home.ics"_s},
        {QString(), Kind::File, QString()},
#ifdef Q_OS_UNIX
        {u"file://"_s + file, Kind::File, file},
        // Escapes resolved, and the folder found by its real name.
        {u"file://"_s + dir.path() + u"/my%20calendars"_s, Kind::Folder, folder},
        {u"FILE://localhost"_s + file, Kind::File, file},
        // Only these schemes are addresses; anything else is a name of a file.
        {u"ftp://cal.example.test/h.ics"_s, Kind::File, u"ftp://cal.example.test/h.ics"_s},
        {u"https:/one-slash.ics"_s, Kind::File, u"https:/one-slash.ics"_s},
#endif
    };
    for (const Row &row : rows) {
        const CalendarSource source = CalendarSource::parse(row.text);
        EXPECT_STREQ(kindName(source.kind()), kindName(row.kind)) << qPrintable(row.text);
        EXPECT_EQ(source.location(), row.location) << qPrintable(row.text);
        EXPECT_EQ(source.name(), row.text);
        EXPECT_EQ(source.isLocal(), row.kind != Kind::Address) << qPrintable(row.text);
    }
}

} // namespace
