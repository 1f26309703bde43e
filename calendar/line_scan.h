#pragma once

#include <cstddef>
#include <string_view>

// For speed: the legacy reader looks at every line of the file, and of each it needs where it
// ends, whether it holds a byte above ASCII (then it is decoded) and whether it holds an "="
// (else no parameter it looks for can be in it). Most lines are a dozen bytes, so three passes
// over each (memchr for the end, a loop for the high bit, memchr for "=") cost more in calls
// and loop set-up than in bytes; scanLine learns all three in one pass, sixteen bytes a step
// where the processor has SSE2 (every x86-64 does), a byte at a time elsewhere.
struct LineScan
{
    size_t end = 0;        // the first LF at or after the start, or the text's size
    bool nonAscii = false; // a byte >= 0x80 lies between the start and end
    bool equals = false;   // an "=" lies between the start and end
};

// What lies in text from `from` (at most text.size()) up to its next LF.
LineScan scanLine(std::string_view text, size_t from);

// For speed, the same for the standard reader, which decides from a line's property name
// alone whether to read the line (see UnfoldedLines::nextWanted): where its physical line
// ends and where the name ends, in one pass instead of memchr and a loop over the name.
struct NameScan
{
    size_t nameEnd = 0; // the first ";" or ":" before end, or end when there is none
    size_t end = 0;     // the first LF at or after the start, or the text's size
};

// The same from `from` (at most text.size()).
NameScan scanName(std::string_view text, size_t from);
