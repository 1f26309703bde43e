#include "line_machine.h"

#include "alarm_time.h"

#include <QtAlgorithms>

#include <algorithm>
#include <array>

#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The line end's work sits in the scan loop: a call per line costs more than the work of most
// lines that get that far.
#if defined(__GNUC__)
#define BRINDLECAP_INLINE_LAMBDA __attribute__((always_inline))
#else
#define BRINDLECAP_INLINE_LAMBDA
#endif

namespace {

// The tests on lines, written out for short lines and literal keywords: they run several times
// on every line of the file. A keyword is spelt in both character types.
struct Text
{
    const char *narrow;
    const char16_t *wide;
    size_t size;
    size_t equals; // where its "=" stands, or npos

    template <typename Char> const Char *in() const
    {
        if constexpr (std::is_same_v<Char, char>)
            return narrow;
        else
            return wide;
    }
};
#define BRINDLECAP_TEXT(s) Text{s, u"" s, sizeof(s) - 1, std::string_view(s).find('=')}

// The line is the text, exactly.
template <typename Char> Q_ALWAYS_INLINE bool is(std::basic_string_view<Char> line, Text text)
{
    return line.size() == text.size
           && std::memcmp(line.data(), text.in<Char>(), text.size * sizeof(Char)) == 0;
}

// Every text looked for holds an "=", so only the places of the line's "=" are tried.
template <typename Char>
Q_ALWAYS_INLINE bool contains(std::basic_string_view<Char> line, Text text)
{
    const Char *const needle = text.in<Char>();
    for (size_t from = 0; from + text.size <= line.size(); ++from) {
        if (line[from + text.equals] == Char('=')
            && std::memcmp(line.data() + from, needle, text.size * sizeof(Char)) == 0)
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

template <typename Value> void setText(Value &dst, std::u16string_view text)
{
    std::copy(text.begin(), text.end(), dst.assign(text.size()));
}

// The same for a text of ASCII characters.
template <typename Value> void setText(Value &dst, std::string_view ascii)
{
    char16_t *out = dst.assign(ascii.size());
    size_t i = 0;
#if defined(__SSE2__)
    // Most values are one to three blocks long.
    for (; i + 16 <= ascii.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ascii.data() + i));
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    }
    if (i + 8 <= ascii.size()) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(ascii.data() + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_unpacklo_epi8(v, _mm_setzero_si128()));
        i += 8;
    }
#endif
    for (; i < ascii.size(); ++i)
        out[i] = char16_t(uchar(ascii[i]));
}

// A QString once given a text stays non-null when emptied again.
template <typename Dst, typename Char>
void setKept(Dst &dst, std::basic_string_view<Char> text)
{
    setText(dst.text, text);
    if (!text.empty())
        dst.nullness = Dst::Nullness::NonNull;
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

qsizetype highestBit(quint64 bits)
{
    return 63 - qsizetype(qCountLeadingZeroBits(bits));
}

#if defined(__SSE2__)
// The same for 64 bytes of 8-bit text, with the LFs too.
struct WideMarks
{
    quint64 cr;
    quint64 lf;
    quint64 equals;
    quint64 nonAscii;
};

constexpr qsizetype kWideBlock = 64;

// For each first byte, the lengths (bit n: n bytes) of the keywords that start with it.
constexpr auto kKeywordLengths = [] {
    std::array<quint16, 256> lengths{};
    for (const Text &keyword : {kBeginEvent, kBeginTask, kBeginAlarm, kEndEvent, kEndTask,
                                kSummary, kStart, kEventEnd, kTaskEnd, kTrigger})
        lengths[uchar(keyword.narrow[0])] |= quint16(1u << keyword.size);
    return lengths;
}();

WideMarks wideMarksAt(const char *p)
{
    WideMarks marks{0, 0, 0, 0};
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), equals = _mm_set1_epi8('=');
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        const int shift = 16 * k;
        marks.cr |= quint64(quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)))) << shift;
        marks.lf |= quint64(quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << shift;
        marks.equals |= quint64(quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(v, equals)))) << shift;
        marks.nonAscii |= quint64(quint32(_mm_movemask_epi8(v))) << shift;
    }
    return marks;
}
#endif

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
        setKept(m_summary, fromChar(line, 3));
        m_expect &= ~SummaryNext;
    } else if (mayHoldEquals && contains(line, kMemberParam)) {
        setKept(m_member, fromChar(line, 10));
        m_expect |= MemberNext;
    } else if (m_expect & MemberNext) {
        setKept(m_address, fromChar(line, 3));
        m_expect &= ~MemberNext;
    } else if (keyword == Keyword::Start) {
        m_expect |= StartNext;
    } else if (m_expect & StartNext) {
        if (mayHoldEquals && contains(line, kDateParam))
            m_expect |= StartIsDate;
        else
            setText(m_startValue, fromChar(line, 3));
        m_expect &= ~StartNext;
    } else if (m_expect & StartIsDate) {
        setText(m_startValue, fromChar(line, 3));
        m_startValue.append(u"T000000");
        m_expect &= ~StartIsDate;
    } else if (keyword == endProperty) {
        m_expect |= EndNext;
    } else if (m_expect & EndNext) {
        if (mayHoldEquals && contains(line, kDateParam))
            m_expect |= EndIsDate;
        else
            setText(m_endValue, fromChar(line, 3));
        m_expect &= ~EndNext;
    } else if (m_expect & EndIsDate) {
        setText(m_endValue, fromChar(line, 3));
        m_endValue.append(u"T235959");
        m_expect &= ~EndIsDate;
    }
}

template <typename Char>
Q_ALWAYS_INLINE void LineMachine::triggerChain(std::basic_string_view<Char> line, Keyword keyword,
                                               bool mayHoldEquals)
{
    if (keyword == Keyword::Trigger) {
        m_expect |= TriggerNext;
        m_triggerDateTimeParam = false;
    } else if (m_expect & TriggerNext) {
        if (mayHoldEquals && contains(line, kRelatedParam)) {
            setText(m_relatedValue, fromChar(line, 11));
        } else if (mayHoldEquals && contains(line, kValueParam)) {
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
        triggerChain(line, keyword, mayHoldEquals);
    if (keyword == Keyword::EndEvent || keyword == Keyword::EndTask)
        endOfComponent();
}

LineMachine::LineMachine(const QDateTime &keepFrom)
    : m_present(alarmtime::presentText(keepFrom)),
      m_decoder(QStringConverter::System, QStringConverter::Flag::ConvertInitialBom)
{
}

LineMachine::LineMachine(const QString &presentText, Resumed)
    : m_present(presentText),
      m_firstLineSeen(true),
      m_decoder(QStringConverter::System, QStringConverter::Flag::ConvertInitialBom)
{
    for (KeptValue *value : {&m_summary, &m_member, &m_address})
        value->nullness = KeptValue::Nullness::AsBefore;
}

bool LineMachine::carriesNothing() const
{
    return m_firstLineSeen && !m_inEvent && !m_inTask && !m_inAlarm && m_expect == 0
           && !m_triggerDateTimeParam && !m_triggerIsDateTime && m_summary.text.isEmpty()
           && m_member.text.isEmpty() && m_address.text.isEmpty() && m_startValue.isEmpty()
           && m_endValue.isEmpty() && m_relatedValue.isEmpty() && m_triggerLine.isEmpty();
}

void LineMachine::takeOverFrom(const LineMachine &before)
{
    const auto settle = [&](KeptValue &mine, const KeptValue &theirs, QString AlarmEntry::*field) {
        using Nullness = KeptValue::Nullness;
        Q_ASSERT(theirs.nullness != Nullness::AsBefore);
        if (mine.settledLater >= 0 && theirs.nullness == Nullness::NonNull)
            m_alarms[mine.settledLater].*field = QString::fromLatin1("", 0);
        mine.settledLater = -1;
        if (mine.nullness == Nullness::AsBefore)
            mine.nullness = theirs.nullness;
    };
    settle(m_summary, before.m_summary, &AlarmEntry::summary);
    settle(m_member, before.m_member, &AlarmEntry::member);
    settle(m_address, before.m_address, &AlarmEntry::address);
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
    // A CR with its LF at cr.
    const auto atLineEnd = [&](qsizetype cr, qsizetype equalsBefore,
                                qsizetype nonAsciiBefore) BRINDLECAP_INLINE_LAMBDA {
        const qsizetype start = std::exchange(lineStart, cr + 2);
        if (!m_firstLineSeen) {
            m_firstLineSeen = true;
            return;
        }
        if constexpr (std::is_same_v<Char, char>) {
            if (nonAsciiBefore >= start) {
                feedDecoded(QByteArrayView(text + start, cr + 2 - start), true);
                return;
            }
        }
        const std::basic_string_view<Char> line(text + start, size_t(cr - start));
        feed(line, keywordOf(line), equalsBefore >= start);
    };
    // A CR at cr; false when it ends the text, and whether a LF follows cannot be told yet.
    const auto atCr = [&](qsizetype cr, qsizetype equalsBefore, qsizetype nonAsciiBefore) {
        if (cr + 1 >= size)
            return false;
        if (text[cr + 1] == Char('\n'))
            atLineEnd(cr, equalsBefore, nonAsciiBefore);
        return true;
    };

    qsizetype i = scanFrom;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Char, char>) {
        // Wide blocks, each followed by a readable byte, so that only CRs with their LF come
        // up: a branch per line end and per block, not per CR or per narrow block.
        for (; i + kWideBlock < size; i += kWideBlock) {
            const WideMarks marks = wideMarksAt(text + i);
            quint64 ends =
                marks.cr & ((marks.lf >> 1) | (quint64(text[i + kWideBlock] == '\n') << 63));
            for (; ends != 0; ends &= ends - 1) {
                const int bit = qCountTrailingZeroBits(ends);
                const quint64 below = (quint64(1) << bit) - 1;
                const quint64 equals = marks.equals & below, nonAscii = marks.nonAscii & below;
                const qsizetype cr = i + bit;
                const qsizetype equalsBefore = equals ? i + highestBit(equals) : lastEquals;
                const qsizetype nonAsciiBefore =
                    nonAscii ? i + highestBit(nonAscii) : lastNonAscii;
                // Most lines are told at once to be passed over (feed would return at once):
                // no keyword can start them, nothing is expected, they hold no "=" and no
                // character to decode. An empty line's first byte is its CR.
                const size_t length = size_t(cr - lineStart);
                if (length < 16 && !((kKeywordLengths[uchar(text[lineStart])] >> length) & 1)
                    && (m_expect == 0) & (equalsBefore < lineStart)
                    & (nonAsciiBefore < lineStart) & m_firstLineSeen) {
                    lineStart = cr + 2;
                    continue;
                }
                atLineEnd(cr, equalsBefore, nonAsciiBefore);
            }
            if (marks.equals != 0)
                lastEquals = i + highestBit(marks.equals);
            if (marks.nonAscii != 0)
                lastNonAscii = i + highestBit(marks.nonAscii);
        }
    }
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

void LineMachine::Value::grow(size_t n, bool keep)
{
    const size_t capacity = std::max<size_t>({n, 2 * m_capacity, 64});
    auto data = std::make_unique_for_overwrite<char16_t[]>(capacity);
    if (keep)
        std::copy_n(m_data.get(), m_size, data.get());
    m_data = std::move(data);
    m_capacity = capacity;
}

// The texts of one alarm in one block, each followed by its '\0' as a QString's text is: one
// allocation an alarm rather than one a string.
class LineMachine::SharedBlock
{
public:
    explicit SharedBlock(qsizetype chars)
    {
        auto [header, data] = QTypedArrayData<char16_t>::allocate(chars);
        Q_CHECK_PTR(header);
        m_header = header;
        m_at = data;
    }
    ~SharedBlock()
    {
        // Every string made holds the block; one never given out would leak it.
        Q_ASSERT(m_made > 0);
    }
    QString make(std::u16string_view text)
    {
        // The allocation's own reference goes to the first string.
        if (m_made++ > 0)
            m_header->ref();
        std::copy(text.begin(), text.end(), m_at);
        m_at[text.size()] = u'\0';
        QString out(QString::DataPointer(m_header, m_at, qsizetype(text.size())));
        m_at += text.size() + 1;
        return out;
    }

private:
    QTypedArrayData<char16_t> *m_header = nullptr;
    char16_t *m_at = nullptr;
    int m_made = 0;
};

qsizetype LineMachine::KeptValue::charsInBlock() const
{
    return nullness == Nullness::NonNull && !text.isEmpty() ? qsizetype(text.view().size()) + 1 : 0;
}

QString LineMachine::KeptValue::take(qsizetype alarmIndex, SharedBlock &block)
{
    if (nullness != Nullness::NonNull) {
        // Only a value no line has given a text to can still be AsBefore: it is empty.
        if (nullness == Nullness::AsBefore)
            settledLater = alarmIndex;
        nullness = Nullness::Null;
        return QString();
    }
    nullness = Nullness::Null;
    const std::u16string_view value = text.view();
    text.clear();
    if (value.empty())
        return QString::fromLatin1("", 0);
    return block.make(value);
}

void LineMachine::endOfComponent()
{
    m_inAlarm = m_inEvent = m_inTask = false;
    if (!m_triggerLine.isEmpty()) {
        const auto view = [](const Value &value) {
            const std::u16string_view text = value.view();
            return QStringView(text.data(), qsizetype(text.size()));
        };
        constexpr size_t kDigits = 14;
        char16_t digits[kDigits];
        // Both are 14-digit texts (or the present is empty), whose order is the moments' order.
        if (alarmtime::computeDigits({view(m_startValue), view(m_endValue), view(m_relatedValue),
                                      view(m_triggerLine), m_triggerIsDateTime},
                                     digits)
            && std::u16string_view(digits, kDigits) >= viewOf(m_present)) {
            const qsizetype index = m_alarms.size();
            SharedBlock block(qsizetype(kDigits) + 1 + m_summary.charsInBlock()
                              + m_member.charsInBlock() + m_address.charsInBlock());
            QString alarmTime = block.make(std::u16string_view(digits, kDigits));
            QString summary = m_summary.take(index, block);
            QString member = m_member.take(index, block);
            QString address = m_address.take(index, block);
            m_alarms.append({std::move(summary), std::move(member), std::move(address),
                             std::move(alarmTime)});
        }
    }
    for (Value *value : {&m_summary.text, &m_member.text, &m_address.text, &m_startValue,
                         &m_endValue, &m_relatedValue, &m_triggerLine})
        value->clear();
    m_triggerIsDateTime = false;
}
