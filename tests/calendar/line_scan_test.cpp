/*
 * Checks scanLine and scanName in two ways: against tables of hand-worked answers, and against
 * plain loops that take one byte at a time. Both scans start at a given index and run to the first
 * LF or the end of the text. The loops are run over the tables too, which ties them to the worked
 * answers, and the random tests then use them as the reference for texts nobody worked out by
 * hand.
 */
#include "calendar/line_scan.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

// The same facts, found one byte at a time.
LineScan scannedByteByByte(std::string_view text, size_t from)
{
    // The loop reads both flags before it assigns them, so it relies on a new LineScan having them
    // false.
    LineScan scan;
    size_t at = from;
    for (; at < text.size() && text[at] != '\n'; ++at) {
        // Where char is signed, a byte such as 0xC3 is negative and would never reach 0x80 without
        // the cast.
        scan.nonAscii = scan.nonAscii || static_cast<unsigned char>(text[at]) >= 0x80;
        scan.equals = scan.equals || text[at] == '=';
    }
    // An index into the whole text, not a length from the start: "A=1\nB:2\n" scanned from 4 ends
    // at 7.
    scan.end = at;
    return scan;
}

void expectSame(const LineScan &got, const LineScan &want, const std::string &what)
{
    EXPECT_EQ(got.end, want.end) << what;
    EXPECT_EQ(got.nonAscii, want.nonAscii) << what;
    EXPECT_EQ(got.equals, want.equals) << what;
}

// The cases where a sixteen-byte step could see what is not the line's: an LF, a high byte or
// an "=" on either side of a step's edge and of the line's end.
TEST(LineScan, SeesOnlyTheLinesBytes)
{
    const std::string sixteen(16, 'a');
    struct Row
    {
        const char *name;
        std::string text;
        size_t from;
        // In the order end, nonAscii, equals. In LongLineBothFlags the "=" is byte 16 and the high
        // bytes are 33 and 34, so the flags come from different sixteen-byte steps and must both
        // last until the LF at 16 + 1 + 16 + 2 + 16 = 51.
        LineScan want;
    } rows[] = {
        {"Empty", "", 0, {0, false, false}},
        {"AtTheEnd", "ab", 2, {2, false, false}},
        {"NoLineEnd", "A:b=c", 0, {5, false, true}},
        {"LfFirst", "\nA=\xc3\xa9", 0, {0, false, false}},
        {"FromInside", "A=1\nB:2\n", 4, {7, false, false}},
        {"EqualsAfterTheLf", "SUMMARY\n MEMBER=x", 0, {7, false, false}},
        {"HighByteAfterTheLf", "SUMMARY\n :\xc3\xa9", 0, {7, false, false}},
        {"HighByteBeforeTheLf", " :\xc3\xa9\r\nX=1", 0, {5, true, false}},
        {"LfLastOfAStep", std::string(15, 'a') + "\n=", 0, {15, false, false}},
        {"LfFirstOfTheSecondStep", sixteen + "\n=", 0, {16, false, false}},
        {"EqualsLastOfAStep", std::string(15, 'a') + "=" + "b\n", 0, {17, false, true}},
        {"HighByteInTheTail", sixteen + "ab\xe2\x82\xac", 0, {21, true, false}},
        {"EqualsInTheTail", sixteen + sixteen + "a=", 0, {34, false, true}},
        {"LongLineBothFlags",
         sixteen + "=" + sixteen + "\xc2\xa4" + sixteen + "\n",
         0,
         {51, true, true}},
        {"CrIsText", "a\rb=\r\n", 0, {5, false, true}},
    };
    for (const Row &row : rows) {
        expectSame(scanLine(row.text, row.from), row.want, row.name);
        expectSame(scannedByteByByte(row.text, row.from), row.want,
                   std::string(row.name) + " (byte by byte)");
    }
}

// Texts of the few bytes that matter, at every start, against the scan a byte at a time.
TEST(LineScan, AgreesWithAByteByByteScanOnRandomTexts)
{
    std::mt19937 random(20260301);
    // 0x7f and 0x80 lie on either side of the non-ASCII limit.
    const char alphabet[] = {'a',  'Z', ':',    ';',    '=',    '\n',
                             '\r', ' ', '\x7f', '\x80', '\xc3', '\xff'};
    // Both bounds are inclusive, hence the - 1. The array has no terminating zero, so pick covers
    // exactly its elements. About one letter in 31 is replaced.
    std::uniform_int_distribution<size_t> length(0, 80), pick(0, sizeof alphabet - 1),
        sparse(0, 30);
    for (int round = 0; round < 2000; ++round) {
        std::string text(length(random), 'a');
        for (char &c : text) {
            // Mostly plain letters, as calendars are, so that lines reach past a step.
            if (sparse(random) == 0)
                c = alphabet[pick(random)];
        }
        // Includes from == text.size(), where the line is empty and no byte may be read.
        for (size_t from = 0; from <= text.size(); ++from) {
            expectSame(scanLine(text, from), scannedByteByByte(text, from),
                       "round " + std::to_string(round) + " from " + std::to_string(from));
            // Stops at the first mismatch, since one fault could otherwise be reported for
            // thousands of starts.
            if (HasFailure())
                return;
        }
    }
}

NameScan namedByteByByte(std::string_view text, size_t from)
{
    NameScan scan;
    size_t at = from;
    for (; at < text.size() && text[at] != '\n'; ++at) {
        // Only the first delimiter counts: in "DTSTART;TZID=A:1" the semicolon at 7 is stored as
        // 8, and the later colon finds nameEnd already set.
        if (scan.nameEnd == 0 && at >= from && (text[at] == ';' || text[at] == ':'))
            scan.nameEnd = at + 1; // one past, so that 0 stays "none yet"
    }
    scan.end = at;
    // Without a delimiter the name fills the line, so "END" gives 3 for both fields. Otherwise the
    // added one is taken off again: a colon at 0 was held as 1 and comes back as 0.
    scan.nameEnd = scan.nameEnd == 0 ? at : scan.nameEnd - 1;
    return scan;
}

void expectSameName(const NameScan &got, const NameScan &want, const std::string &what)
{
    EXPECT_EQ(got.nameEnd, want.nameEnd) << what;
    EXPECT_EQ(got.end, want.end) << what;
}

TEST(NameScan, FindsTheNamesEndOnItsOwnLineOnly)
{
    const std::string sixteen(16, 'X');
    struct Row
    {
        const char *name;
        std::string text;
        size_t from;
        // In the order nameEnd, end.
        NameScan want;
    } rows[] = {
        {"Empty", "", 0, {0, 0}},
        {"Colon", "SUMMARY:Lunch\r\n", 0, {7, 14}},
        {"SemicolonFirst", "DTSTART;TZID=A:1\n", 0, {7, 16}},
        {"NothingAfterTheName", "END", 0, {3, 3}},
        {"NoDelimiterBeforeTheLf", "DESCRIPTION\n :x;y", 0, {11, 11}},
        {"DelimiterFirst", ":x\n", 0, {0, 2}},
        {"LfFirst", "\nA:1", 0, {0, 0}},
        {"FromInside", "A:1\nBB;C:2\n", 4, {6, 10}},
        {"NameEndsInTheSecondStep", sixteen + "AB:c\n", 0, {18, 20}},
        {"LfLastOfAStep", std::string(15, 'X') + "\n:", 0, {15, 15}},
        {"ColonAfterTheLfOfAStep", "AB\n" + sixteen + ":", 0, {2, 2}},
        {"LongValue", "X-A:" + sixteen + sixteen + ";" + sixteen + "\n", 0, {3, 53}},
        {"TailOnly", "ab;c", 0, {2, 4}},
    };
    for (const Row &row : rows) {
        expectSameName(scanName(row.text, row.from), row.want, row.name);
        expectSameName(namedByteByByte(row.text, row.from), row.want,
                       std::string(row.name) + " (byte by byte)");
    }
}

TEST(NameScan, AgreesWithAByteByByteScanOnRandomTexts)
{
    std::mt19937 random(20260302);
    const char alphabet[] = {'A', 'z', ':', ';', '=', '\n', '\r', ' ', '"', '\xc3', '\xff'};
    std::uniform_int_distribution<size_t> length(0, 80), pick(0, sizeof alphabet - 1),
        sparse(0, 20);
    for (int round = 0; round < 2000; ++round) {
        std::string text(length(random), 'A');
        for (char &c : text) {
            if (sparse(random) == 0)
                c = alphabet[pick(random)];
        }
        // Many starts fall inside a value or just past a delimiter, so one that lies before the
        // start must not be found.
        for (size_t from = 0; from <= text.size(); ++from) {
            expectSameName(scanName(text, from), namedByteByByte(text, from),
                           "round " + std::to_string(round) + " from " + std::to_string(from));
            if (HasFailure())
                return;
        }
    }
}

} // namespace
