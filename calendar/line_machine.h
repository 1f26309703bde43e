#pragma once

#include "alarm_entry.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringDecoder>
#include <QStringView>

#include <memory>
#include <string_view>

// The calendar reader's line state machine. It is fed the lines of one calendar text in
// order, collects each event's and task's summary, member, address, start, end, trigger and
// related values, and at each END:VEVENT or END:VTODO line keeps the component's alarm when
// its moment is not before keepFrom.
//
// The layout it understands has every property name alone on its line, followed by
// continuation lines " ;PARAM=..." and " :value"; values are cut out at fixed character
// positions, and keywords are matched exactly and case-sensitively. Lines end in CR LF; a lone
// CR or LF is ordinary text. The first line (the calendar's opening line) is never examined.
//
// It takes the text either decoded or as the file's 8-bit text in the system's encoding. Of
// the latter, a line of ASCII characters only is read as it stands (every 8-bit encoding the
// system may have gives the same characters for it) and any other line is decoded first, as it
// would be within the whole text.
class LineMachine
{
public:
    explicit LineMachine(const QDateTime &keepFrom);

    // A machine for the lines after some CR LF of a text, read while the lines before are
    // still being read elsewhere. It starts as carriesNothing() describes, and leaves the
    // null-ness of the kept values to be settled by takeOverFrom. presentText is
    // alarmtime::presentText of keepFrom.
    struct Resumed {};
    LineMachine(const QString &presentText, Resumed);

    // Nothing of the lines fed so far (but the null-ness of kept values) would change what
    // the coming lines give: no component, no expectation, no collected value, first line
    // seen. A resumed machine's run is then the same as this machine's would be.
    bool carriesNothing() const;
    // For a resumed machine whose preceding lines were fed to before, which carriesNothing():
    // settles the null-ness that this machine left open, in its state and its alarms.
    void takeOverFrom(const LineMachine &before);

    // Feeds every line of text that ends in CR LF and returns where the rest, the start of a
    // line not yet ended, begins. No CR LF pair begins before scanFrom (the caller has already
    // looked there).
    qsizetype feedEndedLines(QStringView text, qsizetype scanFrom = 0);
    qsizetype feedEndedLines(QByteArrayView text, qsizetype scanFrom = 0);
    // Feeds the text after the last CR LF, which is a line too, even when empty.
    void feedLastLine(QStringView line);
    void feedLastLine(QByteArrayView line);

    // The alarms kept so far, in the order of their components' END lines.
    AlarmList takeAlarms() { return std::move(m_alarms); }

private:
    enum class Keyword { None, BeginEvent, BeginTask, BeginAlarm, EndEvent, EndTask, Summary,
                         Start, EventEnd, TaskEnd, Trigger };

    // What the coming line holds: the property just seen. Each stays set until a line
    // consumes it, whichever component that line belongs to.
    enum Expect : unsigned {
        SummaryNext = 1u << 0,
        MemberNext = 1u << 1,
        StartNext = 1u << 2,
        StartIsDate = 1u << 3,
        EndNext = 1u << 4,
        EndIsDate = 1u << 5,
        PropertyExpects = (1u << 6) - 1,
        TriggerNext = 1u << 6,
    };

    template <typename Char> static Keyword keywordOf(std::basic_string_view<Char> line);
    template <typename Char>
    qsizetype feedEnded(const Char *text, qsizetype size, qsizetype scanFrom);
    // mayHoldEquals false tells that the line holds no "=", so none of the parameters looked
    // for.
    template <typename Char>
    void feed(std::basic_string_view<Char> line, Keyword keyword, bool mayHoldEquals);
    // A line of the 8-bit text that holds other characters than ASCII, with its CR LF when it
    // has one.
    void feedDecoded(QByteArrayView line, bool ended);
    template <typename Char>
    void propertyChain(std::basic_string_view<Char> line, Keyword keyword, Keyword endProperty,
                       bool mayHoldEquals);
    template <typename Char>
    void triggerChain(std::basic_string_view<Char> line, Keyword keyword, bool mayHoldEquals);
    void endOfComponent();

    // A collected value, kept as UTF-16 in a buffer that is reused from component to
    // component: a QString is made only for the values of an alarm that is kept.
    class Value
    {
    public:
        std::u16string_view view() const { return {m_data.get(), m_size}; }
        bool isEmpty() const { return m_size == 0; }
        void clear() { m_size = 0; }
        // Room for n characters, which the caller writes; the old text is gone.
        char16_t *assign(size_t n)
        {
            if (n > m_capacity)
                grow(n, false);
            m_size = n;
            return m_data.get();
        }
        void append(std::u16string_view text)
        {
            if (m_size + text.size() > m_capacity)
                grow(m_size + text.size(), true);
            std::copy(text.begin(), text.end(), m_data.get() + m_size);
            m_size += text.size();
        }

    private:
        void grow(size_t n, bool keep);
        std::unique_ptr<char16_t[]> m_data;
        size_t m_size = 0;
        size_t m_capacity = 0;
    };

    class SharedBlock;

    // A value that goes into an alarm. Whether its QString would be null is followed too,
    // so that the kept strings are as they always were: null until the component's lines
    // first set a text, and after an alarm took them.
    struct KeptValue
    {
        enum class Nullness : quint8 { Null, NonNull, AsBefore };
        Value text;
        Nullness nullness = Nullness::Null;
        // The alarm that took the value while its null-ness was still AsBefore (empty, and
        // null or not as the lines before this machine's left it), or -1.
        qsizetype settledLater = -1;
        // What take will need of the block: its text and a '\0', when it gives a text.
        qsizetype charsInBlock() const;
        QString take(qsizetype alarmIndex, SharedBlock &block);
    };

    const QString m_present;
    AlarmList m_alarms;
    bool m_firstLineSeen = false;
    QStringDecoder m_decoder;
    QString m_decodedLine;

    // Which component the lines belong to.
    bool m_inEvent = false;
    bool m_inTask = false;
    bool m_inAlarm = false;

    unsigned m_expect = 0;
    bool m_triggerDateTimeParam = false; // ";VALUE=DATE-TIME" seen since the TRIGGER line

    // The collected values, shared by events and tasks; a task's due time is the end.
    KeptValue m_summary;
    KeptValue m_member;
    KeptValue m_address;
    Value m_startValue;
    Value m_endValue;
    Value m_relatedValue;
    Value m_triggerLine; // the trigger's value line as it stands
    bool m_triggerIsDateTime = false;
};
