#include "line_machine.h"

#include "alarm_time.h"

#include <QtAlgorithms>

#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The tests on lines, written out for short lines and literal keywords: they run several times
// on every line of the file. A keyword is spelt in both character types.
struct Text
{
    const char *narrow;
    const char16_t *wide;
    size_t size;

    template <typename Char> const Char *in() const
    {
        if constexpr (std::is_same_v<Char, char>)
            return narrow;
        else
            return wide;
    }
};
#define BRINDLECAP_TEXT(s) Text{s, u"" s, sizeof(s) - 1}

// The line is the text, exactly.
template <typename Char> Q_ALWAYS_INLINE bool is(std::basic_string_view<Char> line, Text text)
{
    return line.size() == text.size
           && std::memcmp(line.data(), text.in<Char>(), text.size * sizeof(Char)) == 0;
}

template <typename Char>
Q_ALWAYS_INLINE bool contains(std::basic_string_view<Char> line, Text text)
{
    const Char *const needle = text.in<Char>();
    for (size_t i = 0; i + text.size <= line.size(); ++i) {
        if (line[i] == needle[0]
            && std::memcmp(line.data() + i + 1, needle + 1, (text.size - 1) * sizeof(Char)) == 0)
            return true;
    }
    return false;
}

constexpr Text kBeginEvent = BRINDLECAP_TEXT("BEGIN:VEVENT");
constexpr Text kBeginTask = BRINDLECAP_TEXT("BEGIN:VTODO");
constexpr Text kBeginAlarm = BRINDLECAP_TEXT("BEGIN:VALARM");
constexpr Text kEndEvent = BRINDLECAP_TEXT("END:VEVENT");
constexpr Text kEndTask = BRINDLECAP_TEXT("END:VTODO");
constexpr Text kSummary = BRINDLECAP_TEXT("SUMMARY");
constexpr Text kStart = BRINDLECAP_TEXT("DTSTART");
constexpr Text kEventEnd = BRINDLECAP_TEXT("DTEND");
constexpr Text kTaskEnd = BRINDLECAP_TEXT("DUE");
constexpr Text kTrigger = BRINDLECAP_TEXT("TRIGGER");
constexpr Text kMemberParam = BRINDLECAP_TEXT("MEMBER=");
constexpr Text kDateParam = BRINDLECAP_TEXT("VALUE=DATE");
constexpr Text kDateTimeParam = BRINDLECAP_TEXT("VALUE=DATE-TIME");
constexpr Text kRelatedParam = BRINDLECAP_TEXT(";RELATED=");
constexpr Text kValueParam = BRINDLECAP_TEXT(";VALUE=");

// The line from character n (counted from 1); empty when the line is shorter.
template <typename Char>
std::basic_string_view<Char> fromChar(std::basic_string_view<Char> line, size_t n)
{
    return n - 1 <= line.size() ? line.substr(n - 1) : std::basic_string_view<Char>();
}

std::u16string_view viewOf(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.constData()), size_t(text.size())};
}

void clearText(QString &dst)
{
    if (!dst.isEmpty())
        dst.resize(0);
}

// Sets dst to text, reusing dst's buffer: the values are rewritten for every component.
void setText(QString &dst, std::u16string_view text)
{
    if (text.empty()) {
        clearText(dst);
        return;
    }
    dst.resize(qsizetype(text.size()));
    std::memcpy(static_cast<void *>(dst.data()), text.data(), text.size() * sizeof(char16_t));
}

// The same for a text of ASCII characters.
void setText(QString &dst, std::string_view ascii)
{
    if (ascii.empty()) {
        clearText(dst);
        return;
    }
    dst.resize(qsizetype(ascii.size()));
    char16_t *out = reinterpret_cast<char16_t *>(dst.data());
    for (size_t i = 0; i < ascii.size(); ++i)
        out[i] = char16_t(ascii[i]);
}

// Which of sixteen characters are CR, "=" and (of 8-bit text) not ASCII, one bit each.
struct Marks
{
    quint32 cr;
    quint32 equals;
    quint32 nonAscii;
};

constexpr qsizetype kMarkBlock = 16;

#if defined(__SSE2__)
Marks marksAt(const char *p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return {quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))),
            quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('=')))),
            quint32(_mm_movemask_epi8(v))};
}

Marks marksAt(const char16_t *p)
{
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
    const __m128i cr = _mm_set1_epi16(u'\r'), equals = _mm_set1_epi16(u'=');
    return {quint32(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(lo, cr),
                                                      _mm_cmpeq_epi16(hi, cr)))),
            quint32(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(lo, equals),
                                                      _mm_cmpeq_epi16(hi, equals)))),
            0};
}
#endif

qsizetype highestBit(quint32 bits)
{
    return 31 - qsizetype(qCountLeadingZeroBits(bits));
}

} // namespace

template <typename Char>
Q_ALWAYS_INLINE LineMachine::Keyword LineMachine::keywordOf(std::basic_string_view<Char> line)
{
    // By first letter and length: continuation lines, which begin with a blank, and most
    // other lines are told apart at once.
    if (line.size() < kTaskEnd.size || line.size() > kBeginEvent.size)
        return Keyword::None;
    switch (line[0]) {
    case Char('B'):
        if (is(line, kBeginEvent))
            return Keyword::BeginEvent;
        if (is(line, kBeginAlarm))
            return Keyword::BeginAlarm;
        return is(line, kBeginTask) ? Keyword::BeginTask : Keyword::None;
    case Char('E'):
        if (is(line, kEndEvent))
            return Keyword::EndEvent;
        return is(line, kEndTask) ? Keyword::EndTask : Keyword::None;
    case Char('S'):
        return is(line, kSummary) ? Keyword::Summary : Keyword::None;
    case Char('D'):
        if (is(line, kStart))
            return Keyword::Start;
        if (is(line, kEventEnd))
            return Keyword::EventEnd;
        return is(line, kTaskEnd) ? Keyword::TaskEnd : Keyword::None;
    case Char('T'):
        return is(line, kTrigger) ? Keyword::Trigger : Keyword::None;
    default:
        return Keyword::None;
    }
}

// The first test that holds decides.
template <typename Char>
Q_ALWAYS_INLINE void LineMachine::propertyChain(std::basic_string_view<Char> line,
                                                Keyword keyword, Keyword endProperty,
                                                bool mayHoldEquals)
{
    // A line that only the trigger chain may wait for: no step would act.
    if (keyword == Keyword::None && !(m_expect & PropertyExpects) && !mayHoldEquals)
        return;
    if (keyword == Keyword::Summary) {
        m_expect |= SummaryNext;
    } else if (m_expect & SummaryNext) {
        setText(m_summary, fromChar(line, 3));
        m_expect &= ~SummaryNext;
    } else if (mayHoldEquals && contains(line, kMemberParam)) {
        setText(m_member, fromChar(line, 10));
        m_expect |= MemberNext;
    } else if (m_expect & MemberNext) {
        setText(m_address, fromChar(line, 3));
        m_expect &= ~MemberNext;
    } else if (keyword == Keyword::Start) {
        m_expect |= StartNext;
    } else if (m_expect & StartNext) {
        if (contains(line, kDateParam))
            m_expect |= StartIsDate;
        else
            setText(m_startValue, fromChar(line, 3));
        m_expect &= ~StartNext;
    } else if (m_expect & StartIsDate) {
        setText(m_startValue, fromChar(line, 3));
        m_startValue.append(QLatin1StringView("T000000"));
        m_expect &= ~StartIsDate;
    } else if (keyword == endProperty) {
        m_expect |= EndNext;
    } else if (m_expect & EndNext) {
        if (contains(line, kDateParam))
            m_expect |= EndIsDate;
        else
            setText(m_endValue, fromChar(line, 3));
        m_expect &= ~EndNext;
    } else if (m_expect & EndIsDate) {
        setText(m_endValue, fromChar(line, 3));
        m_endValue.append(QLatin1StringView("T235959"));
        m_expect &= ~EndIsDate;
    }
}

template <typename Char>
Q_ALWAYS_INLINE void LineMachine::triggerChain(std::basic_string_view<Char> line, Keyword keyword)
{
    if (keyword == Keyword::Trigger) {
        m_expect |= TriggerNext;
        m_triggerDateTimeParam = false;
    } else if (m_expect & TriggerNext) {
        if (contains(line, kRelatedParam)) {
            setText(m_relatedValue, fromChar(line, 11));
        } else if (contains(line, kValueParam)) {
            m_triggerDateTimeParam = contains(line, kDateTimeParam);
        } else {
            setText(m_triggerLine, line);
            m_triggerIsDateTime = m_triggerDateTimeParam;
            m_expect &= ~TriggerNext;
        }
    }
}

// Every stage runs, in this order, each gated only by its own flag: a BEGIN line passes
// through its own chain at once, and an END line passes through the chains, flags still set,
// before its component ends.
template <typename Char>
Q_ALWAYS_INLINE void LineMachine::feed(std::basic_string_view<Char> line, Keyword keyword,
                                       bool mayHoldEquals)
{
    // Most lines: no keyword, nothing expected, no "MEMBER=" possible; no stage would act.
    if (keyword == Keyword::None && m_expect == 0 && !mayHoldEquals)
        return;
    if (keyword == Keyword::BeginEvent)
        m_inEvent = true;
    if (m_inEvent)
        propertyChain(line, keyword, Keyword::EventEnd, mayHoldEquals);
    if (keyword == Keyword::BeginTask)
        m_inTask = true;
    if (m_inTask)
        propertyChain(line, keyword, Keyword::TaskEnd, mayHoldEquals);
    if (keyword == Keyword::BeginAlarm)
        m_inAlarm = true;
    if (m_inAlarm)
        triggerChain(line, keyword);
    if (keyword == Keyword::EndEvent || keyword == Keyword::EndTask)
        endOfComponent();
}

LineMachine::LineMachine(const QDateTime &keepFrom)
    : m_present(alarmtime::presentText(keepFrom)),
      m_decoder(QStringConverter::System, QStringConverter::Flag::ConvertInitialBom)
{
}

qsizetype LineMachine::feedEndedLines(QStringView text, qsizetype scanFrom)
{
    return feedEnded(text.utf16(), text.size(), scanFrom);
}

qsizetype LineMachine::feedEndedLines(QByteArrayView text, qsizetype scanFrom)
{
    return feedEnded(text.data(), text.size(), scanFrom);
}

void LineMachine::feedLastLine(QStringView line)
{
    if (!m_firstLineSeen) {
        m_firstLineSeen = true;
        return;
    }
    const std::u16string_view text(line.utf16(), size_t(line.size()));
    feed(text, keywordOf(text), true);
}

void LineMachine::feedLastLine(QByteArrayView line)
{
    if (!m_firstLineSeen) {
        m_firstLineSeen = true;
        return;
    }
    for (char c : line) {
        if (uchar(c) >= 0x80) {
            feedDecoded(line, false);
            return;
        }
    }
    const std::string_view text(line.data(), size_t(line.size()));
    feed(text, keywordOf(text), true);
}

template <typename Char>
qsizetype LineMachine::feedEnded(const Char *text, qsizetype size, qsizetype scanFrom)
{
    qsizetype lineStart = 0;
    // Where the last "=" and the last character that is not ASCII stand before the scan
    // position, so that each line is told whether it holds one. What lies before scanFrom
    // was not looked at: the first line may hold both.
    qsizetype lastEquals = scanFrom > 0 ? 0 : -1;
    qsizetype lastNonAscii = scanFrom > 0 ? 0 : -1;

    // A CR at cr; false when it ends the text, and whether a LF follows cannot be told yet.
    const auto atCr = [&](qsizetype cr, qsizetype equalsBefore, qsizetype nonAsciiBefore) {
        if (cr + 1 >= size)
            return false;
        if (text[cr + 1] != Char('\n'))
            return true;
        const qsizetype start = std::exchange(lineStart, cr + 2);
        if (!m_firstLineSeen) {
            m_firstLineSeen = true;
            return true;
        }
        if constexpr (std::is_same_v<Char, char>) {
            if (nonAsciiBefore >= start) {
                feedDecoded(QByteArrayView(text + start, cr + 2 - start), true);
                return true;
            }
        }
        const std::basic_string_view<Char> line(text + start, size_t(cr - start));
        feed(line, keywordOf(line), equalsBefore >= start);
        return true;
    };

    qsizetype i = scanFrom;
#if defined(__SSE2__)
    for (; i + kMarkBlock <= size; i += kMarkBlock) {
        const Marks marks = marksAt(text + i);
        for (quint32 crs = marks.cr; crs != 0; crs &= crs - 1) {
            const quint32 below = (1u << qCountTrailingZeroBits(crs)) - 1;
            const quint32 equals = marks.equals & below, nonAscii = marks.nonAscii & below;
            if (!atCr(i + qCountTrailingZeroBits(crs), equals ? i + highestBit(equals) : lastEquals,
                      nonAscii ? i + highestBit(nonAscii) : lastNonAscii))
                return lineStart;
        }
        if (marks.equals != 0)
            lastEquals = i + highestBit(marks.equals);
        if (marks.nonAscii != 0)
            lastNonAscii = i + highestBit(marks.nonAscii);
    }
#endif
    for (; i < size; ++i) {
        const Char c = text[i];
        if (c == Char('='))
            lastEquals = i;
        else if (c == Char('\r') && !atCr(i, lastEquals, lastNonAscii))
            break;
        else if (std::is_same_v<Char, char> && (c & 0x80))
            lastNonAscii = i;
    }
    return lineStart;
}

void LineMachine::feedDecoded(QByteArrayView line, bool ended)
{
    // Each line is decoded afresh: its CR LF ends any sequence the line left open, and keeps
    // the decoding the same as in the whole text (which also keeps a BOM inside it).
    m_decoder.resetState();
    if (m_decodedLine.size() < m_decoder.requiredSpace(line.size()))
        m_decodedLine.resize(m_decoder.requiredSpace(line.size()));
    const QChar *end = m_decoder.appendToBuffer(m_decodedLine.data(), line);
    std::u16string_view text =
        viewOf(m_decodedLine).substr(0, size_t(end - m_decodedLine.constData()));
    if (ended && text.ends_with(u"\r\n"))
        text.remove_suffix(2);
    feed(text, keywordOf(text), true);
}

void LineMachine::endOfComponent()
{
    m_inAlarm = m_inEvent = m_inTask = false;
    if (!m_triggerLine.isEmpty()) {
        QString alarmTime = alarmtime::compute(
            {m_startValue, m_endValue, m_relatedValue, m_triggerLine, m_triggerIsDateTime});
        // Both are 14-digit texts (or the present is empty), whose order is the moments' order.
        if (!alarmTime.isNull() && viewOf(alarmTime) >= viewOf(m_present))
            m_alarms.append({std::move(m_summary), std::move(m_member), std::move(m_address),
                             std::move(alarmTime)});
    }
    for (QString *value : {&m_summary, &m_member, &m_address, &m_startValue, &m_endValue,
                           &m_relatedValue, &m_triggerLine})
        clearText(*value);
    m_triggerIsDateTime = false;
}
