/*
 * Both scans walk the text from a start to the next LF, sixteen bytes at a time while a whole
 * block remains, then byte by byte. A block's comparisons become bit masks in which bit i stands
 * for byte i, so the lowest set bit is the earliest match. What earlier blocks found carries over
 * into the byte loop, which finishes the same line. Nothing is kept between calls.
 */
#include "calendar/line_scan.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

LineScan scanLine(std::string_view text, size_t from)
{
    LineScan scan;
    const char *const data = text.data();
    size_t at = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i equalsSign = _mm_set1_epi8('=');
    // The unsigned subtraction cannot wrap as long as from is at most text.size(): at then never
    // passes the size, and no load reads beyond the text.
    for (; text.size() - at >= 16; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        const unsigned lfs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
        const unsigned highs = unsigned(_mm_movemask_epi8(block)); // each byte's top bit
        const unsigned equalses = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, equalsSign)));
        // Only the bytes before the block's first LF are the line's.
        const unsigned mine = lfs ? (lfs & (0u - lfs)) - 1 : 0xFFFFu;
        // For a block starting "A=B\nC=D", lfs is 8 and mine is 7; equalses has bits 1 and 5, and
        // only bit 1 survives, so the next line's "=" is not counted.
        scan.nonAscii = scan.nonAscii || (highs & mine) != 0;
        scan.equals = scan.equals || (equalses & mine) != 0;
        if (lfs) {
            scan.end = at + size_t(std::countr_zero(lfs));
            return scan;
        }
    }
#endif
    // The last few bytes (or, without SSE2, all of them).
    for (; at < text.size(); ++at) {
        const char c = data[at];
        if (c == '\n')
            break;
        scan.nonAscii = scan.nonAscii || static_cast<unsigned char>(c) >= 0x80;
        scan.equals = scan.equals || c == '=';
    }
    // Without an LF, at has reached text.size() here.
    scan.end = at;
    return scan;
}

NameScan scanName(std::string_view text, size_t from)
{
    NameScan scan;
    const char *const data = text.data();
    size_t at = from;
    bool named = false;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i semicolon = _mm_set1_epi8(';');
    const __m128i colon = _mm_set1_epi8(':');
    for (; text.size() - at >= 16; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        const unsigned lfs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
        unsigned ends = 0;
        // Once the name has ended, later blocks are searched for the LF alone, so a ":" in the
        // value cannot move nameEnd.
        if (!named) {
            ends = unsigned(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(block, semicolon), _mm_cmpeq_epi8(block, colon))));
            // Only a ";" or ":" before the block's first LF ends the name.
            if (lfs)
                ends &= (lfs & (0u - lfs)) - 1;
            if (ends) {
                scan.nameEnd = at + size_t(std::countr_zero(ends));
                named = true;
            }
        }
        if (lfs) {
            scan.end = at + size_t(std::countr_zero(lfs));
            // "END\n" scanned from 0 gives 3 for both.
            if (!named)
                scan.nameEnd = scan.end;
            return scan;
        }
    }
#endif
    for (; at < text.size(); ++at) {
        const char c = data[at];
        if (c == '\n')
            break;
        if (!named && (c == ';' || c == ':')) {
            scan.nameEnd = at;
            named = true;
        }
    }
    scan.end = at;
    if (!named)
        scan.nameEnd = at;
    return scan;
}
