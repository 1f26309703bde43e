/*
 * Compares the bytes AlarmEntry::appendText adds to a buffer with those of Qt's encoder for the
 * same joined fields, over rows that reach from plain ASCII to broken surrogate pairs. Each row is
 * tried with an alarm time and again without one.
 */
#include "calendar/alarm_entry.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// The list's line is encoded by AlarmEntry itself: it must be what Qt's own UTF-8 encoder
// makes of the fields joined by U+00A4, for every kind of character, whole or broken.
TEST(AlarmEntry, TextIsTheFieldsAsQtEncodesThem)
{
    const QChar high(char16_t(0xD83D)), low(char16_t(0xDE00)); // U+1F600 in two halves
    struct Row
    {
        const char *what;
        QString summary;
        QString member;
        QStringList addresses;
    } rows[] = {
        {"empty fields", {}, {}, {}},
        {"ASCII", u"Standup"_s, u"team"_s, {u"a@example.org"_s}},
        {"two-byte", u"Café über Straße"_s, u"Gruppe ä"_s, {}},
        {"three-byte", u"会議 €"_s, {}, {u"x@example.org"_s, u"y@example.org"_s}},
        {"a pair of surrogates", u"smile "_s + high + low + u"!"_s, {}, {}},
        {"a high surrogate alone", u"a"_s + high + u"b"_s, {}, {}},
        {"a low surrogate alone", u"a"_s + low + u"b"_s, {}, {}},
        {"a high surrogate at the end", u"a"_s + high, {}, {u"z@example.org"_s}},
        {"two highs then a low", QString(high) + high + low, u"m"_s, {}},
        {"a NUL and controls", u"a\u0000b\u0001\u007f\u0080\u07ff\u0800\uffff"_s, {}, {}},
    };
    // The last row holds the characters on either side of each change in UTF-8 length: U+007F and
    // U+0080, U+07FF and U+0800.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        AlarmEntry entry;
        entry.summary = row.summary;
        entry.member = row.member;
        entry.addresses = row.addresses;
        entry.alarmTime = LocalWallTime::fromText(u"20260302084500");
        const QString joined = row.summary + u"\u00a4"_s + row.member + u"\u00a4"_s
                               + row.addresses.join(u", "_s) + u"\u00a4"_s + u"20260302084500"_s;
        // Made anew for each row, because a QStringEncoder carries state from one call to the
        // next.
        QStringEncoder utf8(QStringEncoder::Utf8);
        const QByteArray expected = utf8.encode(joined);
        QByteArray got = "before\n";
        entry.appendText(got);
        // The text already in the buffer has to stay in front.
        EXPECT_EQ(got, "before\n" + expected);
        entry.alarmTime = {};
        got.clear();
        // The fourteen digits are one byte each, so chopping 14 bytes leaves the last separator at
        // the end: a null time drops its digits, not its place.
        entry.appendText(got);
        EXPECT_EQ(got, expected.chopped(14)) << "no digits for the null time";
    }
}

} // namespace
