/*
 * Turns raw calendar bytes into logical lines, splits each into name, parameters and value, and
 * resolves text escapes. The line walker keeps one position and one count of physical lines, which
 * reading and skipping both advance, so either can follow the other. What it hands out is a view
 * into the source text or into a buffer reused for folded lines. The parsed name, parameters and
 * value are views into that line in turn, so they must be used or copied before the walker moves
 * on.
 */
#include "calendar/content_line.h"

#include <cstring>

bool startsWithIgnoringCase(std::string_view text, std::string_view upper)
{
    return text.size() >= upper.size() && equalsIgnoringCase(text.substr(0, upper.size()), upper);
}

bool ContentLine::parse(std::string_view line, ContentLine *out)
{
    size_t i = 0;
    while (i < line.size() && line[i] != ';' && line[i] != ':')
        ++i;
    if (i == 0 || i == line.size())
        return false;
    // Written before the value's ":" is found, so out may be partly changed when false is
    // returned.
    out->name = line.substr(0, i);
    const size_t paramsStart = i;
    // A parameter's value may be quoted, and then holds ":", ";" and "," as text.
    bool quoted = false;
    // Starts on the delimiter that ended the name, so a ":" there leaves params empty.
    // DTSTART;TZID="a:b":2024 gives params ;TZID="a:b" and value 2024.
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted)
            break;
    }
    if (i == line.size())
        return false;
    out->params = line.substr(paramsStart, i - paramsStart);
    out->value = line.substr(i + 1);
    return true;
}

std::optional<std::string_view> ContentLine::param(std::string_view upperName) const
{
    size_t i = 0;
    while (i < params.size()) {
        // params[i] is the ";" before a parameter.
        const size_t nameStart = i + 1;
        size_t j = nameStart;
        while (j < params.size() && params[j] != '=' && params[j] != ';')
            ++j;
        const std::string_view paramName = params.substr(nameStart, j - nameStart);
        // Without "=", valueStart stays on the ";" or the end, and the value comes out empty
        // rather than absent.
        size_t valueStart = j < params.size() && params[j] == '=' ? j + 1 : j;
        size_t k = valueStart;
        bool quoted = false;
        for (; k < params.size(); ++k) {
            if (params[k] == '"')
                quoted = !quoted;
            else if (params[k] == ';' && !quoted)
                break;
        }
        if (equalsIgnoringCase(paramName, upperName)) {
            std::string_view paramValue = params.substr(valueStart, k - valueStart);
            // The second quote must be the last character: "a","b" has one earlier and keeps all
            // its quotes.
            if (paramValue.size() >= 2 && paramValue.front() == '"' && paramValue.back() == '"'
                && paramValue.find('"', 1) == paramValue.size() - 1)
                paramValue = paramValue.substr(1, paramValue.size() - 2);
            return paramValue;
        }
        i = k;
    }
    return std::nullopt;
}

void unescapeText(std::string_view text, std::string *out)
{
    out->clear();
    out->reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash that ends the text has nothing to escape and is kept.
        if (c != '\\' || i + 1 == text.size()) {
            out->push_back(c);
            continue;
        }
        const char next = text[++i];
        switch (next) {
        case 'n':
        case 'N':
            out->push_back('\n');
            break;
        case '\\':
        case ';':
        case ',':
            out->push_back(next);
            break;
        default:
            out->push_back('\\');
            out->push_back(next);
            break;
        }
    }
}

size_t UnfoldedLines::physicalEnd(size_t at) const
{
    const void *lf = std::memchr(m_text.data() + at, '\n', m_text.size() - at);
    return lf ? size_t(static_cast<const char *>(lf) - m_text.data()) : m_text.size();
}

bool UnfoldedLines::next(std::string_view *line)
{
    if (m_at >= m_text.size())
        return false;
    return readLine(line, physicalEnd(m_at));
}

void UnfoldedLines::skipLine(size_t end)
{
    for (;;) {
        ++m_physicalLines;
        m_at = end < m_text.size() ? end + 1 : end;
        if (m_at >= m_text.size() || (m_text[m_at] != ' ' && m_text[m_at] != '\t'))
            return;
        ++m_at; // the blank or tab that marks the fold
        end = physicalEnd(m_at);
    }
}

bool UnfoldedLines::readLine(std::string_view *line, size_t end)
{
    m_lineStart = m_at;
    m_lineNumber = m_physicalLines + 1;
    bool folded = false;
    for (;;) {
        // The end > m_at test keeps an empty piece from looking at the byte before it.
        const size_t contentEnd = end > m_at && m_text[end - 1] == '\r' ? end - 1 : end;
        const std::string_view piece = m_text.substr(m_at, contentEnd - m_at);
        ++m_physicalLines;
        const size_t after = end < m_text.size() ? end + 1 : end;
        const bool foldFollows =
            after < m_text.size() && (m_text[after] == ' ' || m_text[after] == '\t');
        if (!folded && !foldFollows) {
            // Most lines are not folded and are given as they stand in the text.
            m_at = after;
            *line = piece;
            return true;
        }
        if (!folded) {
            // Pieces are joined as bytes, without the line end or fold mark, which makes a split
            // UTF-8 character whole.
            m_unfolded.assign(piece);
            folded = true;
        } else {
            m_unfolded.append(piece);
        }
        m_at = after;
        if (!foldFollows)
            break;
        ++m_at; // the blank or tab that marks the fold
        end = physicalEnd(m_at);
    }
    *line = m_unfolded;
    return true;
}
