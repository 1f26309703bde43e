#pragma once

#include "calendar/line_scan.h"

#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>

// Names, parameter names and enumerated values are case-insensitive; upper is in capitals.
// Inline, as the reader compares every line's name with several.
inline bool equalsIgnoringCase(std::string_view text, std::string_view upper)
{
    if (text.size() != upper.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c) != upper[i])
            return false;
    }
    return true;
}
bool startsWithIgnoringCase(std::string_view text, std::string_view upper);

// The standard layout's lines (RFC 5545, section 3.1): NAME *(";" PARAM "=" VALUE) ":" VALUE,
// one property a line, long lines folded. All text is UTF-8 bytes.
struct ContentLine
{
    std::string_view name;   // as written; names are compared without regard to case
    std::string_view params; // from the first ";" up to the value's ":", or empty
    std::string_view value;

    // Splits an unfolded line; false when it holds no ":" outside quotes, or no name.
    static bool parse(std::string_view line, ContentLine *out);

    bool is(std::string_view upperName) const { return equalsIgnoringCase(name, upperName); }
    // The value of the parameter so named, with its quotes taken off; nothing when it is not
    // there. A parameter given several values ("a","b") comes back as written after "=".
    std::optional<std::string_view> param(std::string_view upperName) const;
};

// A TEXT value with its escapes resolved: "\\", "\;", "\,", and "\n" or "\N" for a line break.
// A backslash before any other character is kept, as readers commonly do.
void unescapeText(std::string_view text, std::string *out);

// The logical lines of a text: CR LF or LF ends a line, and a line end followed by a blank or a
// tab is a fold, taken out with that one character. Folds may split a UTF-8 character; the
// unfolded line has it whole again.
class UnfoldedLines
{
public:
    explicit UnfoldedLines(std::string_view text) : m_text(text) {}

    // The next line, valid until the next call; false at the end of the text.
    bool next(std::string_view *line);
    // The same, passing over the lines whose property name wanted(name) refuses without
    // unfolding or splitting them: for speed, as most of a calendar's bytes are in lines no
    // reader looks at (descriptions, attendees, X- properties). The name is judged when the
    // line's first physical line holds all of it (a ";" or ":" follows it there), as nearly
    // every line does; a line whose name is itself folded is given whatever it is named.
    template<typename Wanted>
    bool nextWanted(std::string_view *line, Wanted &&wanted)
    {
        for (;;) {
            if (m_at >= m_text.size())
                return false;
            // Where the line and its name end, in one pass (see scanName).
            const auto [nameEnd, end] = scanName(m_text, m_at);
            if (nameEnd == end || wanted(m_text.substr(m_at, nameEnd - m_at)))
                return readLine(line, end);
            skipLine(end);
        }
    }
    // Of the line next() gave last: where it begins in the text, where the text after its
    // last physical line (line end included) begins, and its number counted from 1 (the
    // number of its first physical line).
    size_t lineStart() const { return m_lineStart; }
    size_t lineEnd() const { return m_at; }
    qsizetype lineNumber() const { return m_lineNumber; }

private:
    // Where the physical line that begins at `at` ends: its LF, or the end of the text.
    size_t physicalEnd(size_t at) const;
    // The logical line that begins at m_at, whose first physical line ends at firstEnd.
    bool readLine(std::string_view *line, size_t firstEnd);
    void skipLine(size_t firstEnd);

    std::string_view m_text;
    size_t m_at = 0;
    size_t m_lineStart = 0;
    qsizetype m_lineNumber = 0;
    qsizetype m_physicalLines = 0;
    std::string m_unfolded;
};
