#pragma once

#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>

// The standard layout's lines (RFC 5545, section 3.1): NAME *(";" PARAM "=" VALUE) ":" VALUE,
// one property a line, long lines folded. All text is UTF-8 bytes.
struct ContentLine
{
    std::string_view name;   // as written; names are compared without regard to case
    std::string_view params; // from the first ";" up to the value's ":", or empty
    std::string_view value;

    // Splits an unfolded line; false when it holds no ":" outside quotes, or no name.
    static bool parse(std::string_view line, ContentLine *out);

    bool is(std::string_view upperName) const;
    // The value of the parameter so named, with its quotes taken off; nothing when it is not
    // there. A parameter given several values ("a","b") comes back as written after "=".
    std::optional<std::string_view> param(std::string_view upperName) const;
};

// Names, parameter names and enumerated values are case-insensitive; upper is in capitals.
bool equalsIgnoringCase(std::string_view text, std::string_view upper);
bool startsWithIgnoringCase(std::string_view text, std::string_view upper);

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
    // Of the line next() gave last: where it begins in the text, where the text after its
    // last physical line (line end included) begins, and its number counted from 1 (the
    // number of its first physical line).
    size_t lineStart() const { return m_lineStart; }
    size_t lineEnd() const { return m_at; }
    qsizetype lineNumber() const { return m_lineNumber; }

private:
    std::string_view m_text;
    size_t m_at = 0;
    size_t m_lineStart = 0;
    qsizetype m_lineNumber = 0;
    qsizetype m_physicalLines = 0;
    std::string m_unfolded;
};
