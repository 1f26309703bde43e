/*
 * Checks how calendar text is cut into logical lines, and how one such line is taken apart.
 * UnfoldedLines walks the text and joins folded physical lines, either giving every line or
 * passing over those whose name a filter refuses. ContentLine::parse then splits a joined line
 * into name, parameters and value, and unescapeText resolves the backslash escapes of a text
 * value. The tests feed each stage literal strings, so a failure points to one stage rather than
 * to the chain.
 */
#include "calendar/content_line.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> unfolded(std::string_view text)
{
    // Each line is copied out as a string before the next call, so the result doesn't depend on
    // how long a returned view stays valid.
    UnfoldedLines lines(text);
    std::vector<std::string> out;
    std::string_view line;
    while (lines.next(&line))
        out.emplace_back(line);
    return out;
}

TEST(UnfoldedLines, JoinFoldsOfEitherLineEnd)
{
    struct Row
    {
        const char *name;
        std::string_view text;
        std::vector<std::string> lines;
    } rows[] = {
        {"CrLf", "A:1\r\nB:2\r\n", {"A:1", "B:2"}},
        {"Lf", "A:1\nB:2", {"A:1", "B:2"}},
        {"BlankFold", "A:o\r\n ne\r\nB:2\r\n", {"A:one", "B:2"}},
        {"TabFold", "A:o\n\tne\n", {"A:one"}},
        // Only the one blank of the fold goes; further blanks are text.
        {"OnlyOneBlankGoes", "A:a\r\n  b\r\n", {"A:a b"}},
        {"SeveralFolds", "A:a\r\n b\r\n c\r\n", {"A:abc"}},
        {"SplitCharacter", "S:\xc3\r\n \xa9", {"S:\xc3\xa9"}},
        {"EmptyLineKept", "A:1\r\n\r\nB:2\r\n", {"A:1", "", "B:2"}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(unfolded(row.text), row.lines) << row.name;
}

TEST(UnfoldedLines, TellWhereEachLineStands)
{
    // BEGIN:X and its line end take 9 bytes, so the folded line starts at 9. Its two physical
    // lines take 5 bytes each, which puts lineEnd() at 19, past the fold and its line end, where
    // END:X begins.
    const std::string_view text = "BEGIN:X\r\nA:o\r\n ne\r\nEND:X\r\n";
    UnfoldedLines lines(text);
    std::string_view line;
    ASSERT_TRUE(lines.next(&line));
    ASSERT_TRUE(lines.next(&line));
    EXPECT_EQ(line, "A:one");
    EXPECT_EQ(lines.lineNumber(), 2);
    EXPECT_EQ(lines.lineStart(), 9u);
    EXPECT_EQ(text.substr(lines.lineEnd()), "END:X\r\n");
    ASSERT_TRUE(lines.next(&line));
    EXPECT_EQ(lines.lineNumber(), 4) << "counted in physical lines";
}

// The lines a filter lets through, each with its number and where it starts, the filter
// refusing every name but those that begin with "K".
std::vector<std::string> kept(std::string_view text)
{
    UnfoldedLines lines(text);
    std::vector<std::string> out;
    std::string_view line;
    while (lines.nextWanted(&line, [](std::string_view name) { return name.starts_with('K'); }))
        out.push_back(std::to_string(lines.lineNumber()) + "@" + std::to_string(lines.lineStart())
                      + " " + std::string(line));
    return out;
}

TEST(UnfoldedLines, PassOverRefusedLinesWholeFoldsAndAll)
{
    struct Row
    {
        const char *name;
        std::string_view text;
        std::vector<std::string> lines;
    } rows[] = {
        {"Refused", "X:1\r\nK:2\r\n", {"2@5 K:2"}},
        {"RefusedWithParameters", "X;A=\"K:1\":v\r\nK:2\r\n", {"2@13 K:2"}},
        // Its folds are passed over with it, and the line numbers still count them.
        {"RefusedFolded", "X:a\r\n b\r\n\tc\r\nK:2\r\n", {"4@13 K:2"}},
        {"RefusedFoldedLf", "X:a\n K:no\nK:2", {"3@10 K:2"}},
        {"KeptFolded", "K:a\r\n b\r\nX:2\r\nK:3", {"1@0 K:ab", "4@14 K:3"}},
        // Only the unfolded line tells such a name, so the line is given.
        {"FoldedName", "X\r\n Y:1\r\n", {"1@0 XY:1"}},
        {"NoColon", "XYZ\r\nK:1\r\n", {"1@0 XYZ", "2@5 K:1"}},
        {"EmptyLine", "\r\nK:1", {"1@0 ", "2@2 K:1"}},
        {"RefusedAtTheEnd", "K:1\r\nX:2\r\n ", {"1@0 K:1"}},
        {"RefusedWithoutLineEnd", "K:1\nX:2", {"1@0 K:1"}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(kept(row.text), row.lines) << row.name;
}

TEST(ContentLine, SplitsNameParametersAndValue)
{
    ContentLine line;
    ASSERT_TRUE(ContentLine::parse(
        "ATTENDEE;CN=\"Smith, Bob: boss\";role=REQ-PARTICIPANT:mailto:bob@example.test", &line));
    EXPECT_TRUE(line.is("ATTENDEE"));
    EXPECT_EQ(line.value, "mailto:bob@example.test");
    EXPECT_EQ(line.param("CN").value_or("?"), "Smith, Bob: boss");
    EXPECT_EQ(line.param("ROLE").value_or("?"), "REQ-PARTICIPANT") << "parameter names in any case";
    EXPECT_FALSE(line.param("TZID").has_value());

    // The same object is parsed into again, so what the previous line left must go: CN and ROLE
    // here, and TZID before the params.empty() check below.
    ASSERT_TRUE(ContentLine::parse("dtstart;TZID=Europe/Berlin:20260310T090000", &line));
    EXPECT_TRUE(line.is("DTSTART"));
    EXPECT_EQ(line.param("TZID").value_or("?"), "Europe/Berlin");

    ASSERT_TRUE(ContentLine::parse("DESCRIPTION:a:b;c", &line)) << "the first colon ends the name";
    EXPECT_EQ(line.value, "a:b;c");
    EXPECT_TRUE(line.params.empty());

    // In order: nothing at all, no colon, an empty name, an empty name with a parameter, and an
    // unclosed quote that swallows the only colon.
    for (std::string_view bad : {"", "SUMMARY", ":value", ";X=1:value", "A;B=\"open:value"})
        EXPECT_FALSE(ContentLine::parse(bad, &line)) << bad;
}

TEST(ContentLine, UnescapesText)
{
    struct Row
    {
        std::string_view text;
        std::string expected;
    } rows[] = {
        {"a\\,b\\;c", "a,b;c"},
        {"back\\\\slash", "back\\slash"},
        {"two\\nlines\\Nthree", "two\nlines\nthree"},
        {"\\\\n", "\\n"},
        {"other\\x", "other\\x"},
        {"trailing\\", "trailing\\"},
    };
    // Shared by the rows, so unescapeText must replace what it holds; appending would fail from
    // the second row on.
    std::string out;
    for (const Row &row : rows) {
        unescapeText(row.text, &out);
        EXPECT_EQ(out, row.expected) << row.text;
    }
}

} // namespace
