/*
 * Checks the data section MailMessage builds for SMTP: headers, body, and the closing line with a
 * lone dot. messageWith() varies only the body, bodySection() cuts the body out of the result, and
 * decode() undoes dot-stuffing and quoted-printable as a receiver would. The tests compare that
 * with the text expected to arrive, after line breaks are made CRLF and control characters are
 * removed. decode() has expectations of its own, so a malformed line fails even if the text comes
 * back right.
 */
#include "notify/mail_message.h"
#include "tests/support/qt_printers.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

// The headers end at the first empty line, the body at the last closing sequence. For "H:
// v\r\n\r\nTeam\r\n\r\n.\r\n" start is 8 and end is 12, which leaves "Team".
QByteArray bodySection(const QByteArray &data)
{
    const qsizetype start = data.indexOf("\r\n\r\n") + 4;
    // The body is followed by an empty line and the lone ".".
    const qsizetype end = data.lastIndexOf("\r\n\r\n.\r\n");
    return data.mid(start, end - start);
}

// Takes upper-case digits only: 'C' gives 12, but 'c' would give 44, so lower-case escapes decode
// to wrong bytes and fail the comparison.
int hexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// What a receiving server and mail reader make of the body again: dot-stuffing removed by
// the server, soft breaks joined and escapes decoded by the reader.
QByteArray decode(const QByteArray &section)
{
    QByteArray out;
    const QList<QByteArray> lines = section.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines[n];
        line.chop(line.endsWith('\r') ? 1 : 0);
        if (line.startsWith('.'))
            line.remove(0, 1);
        EXPECT_LE(line.size(), 76) << line.toStdString();
        const bool soft = line.endsWith('=');
        if (soft)
            line.chop(1);
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (line[i] == '=' && i + 2 < line.size()) {
                // "=3D" becomes 3 * 16 + 13 = 61, the equals sign itself.
                out.append(char(hexValue(line[i + 1]) * 16 + hexValue(line[i + 2])));
                i += 2;
            } else {
                // A blank may end a line only before a soft break, whose "=" was chopped above;
                // otherwise it has to be written as =20.
                EXPECT_TRUE(line[i] != ' ' || i + 1 < line.size() || soft)
                    << "blank left at the end of a line";
                out.append(line[i]);
            }
        }
        // The last line gets no break, because bodySection() already cut off the one after it.
        if (!soft && n + 1 < lines.size())
            out.append("\r\n");
    }
    return out;
}

MailMessage messageWith(const QString &body)
{
    MailMessage m;
    m.sender = QStringLiteral("me@example.org");
    m.recipient = QStringLiteral("you@example.net");
    m.subjectLine = QStringLiteral("Subject: Brindlecap Alert!");
    m.date = QStringLiteral("Tue, 07 Sep 2004 14:05:09 -0500");
    m.body = body;
    return m;
}

TEST(QuotedPrintable, EscapesWhatMustBeEscapedAndNothingElse)
{
    const struct
    {
        QString line;
        QByteArray encoded;
    } cases[] = {
        {QStringLiteral(u"Café"), "Caf=C3=A9"},
        {QStringLiteral(u"a=b é"), "a=3Db =C3=A9"},
        {QStringLiteral(u"é "), "=C3=A9=20"},
        {QStringLiteral(u"é\t"), "=C3=A9=09"},
        {QStringLiteral(u"x \ty"), "x \ty"},
        {QStringLiteral(u"\u00ff~!"), "=C3=BF~!"},
        {QString(), ""},
    };
    for (const auto &c : cases) {
        // One short line gives a list of one entry, even when the line is empty.
        const QList<QByteArray> lines = MailMessage::quotedPrintable(c.line.toUtf8());
        EXPECT_EQ(lines, QList<QByteArray>{c.encoded}) << c.line.toStdString();
    }
}

TEST(QuotedPrintable, LongBodiesBreakSoftlyAndComeBackWhole)
{
    // "é" takes six characters encoded, so with 69 more the line holds 75, and the "=" of a soft
    // break fills it to 76. The dot therefore starts the next line.
    const QString a69(69, u'a');
    const QString cases[] = {
        // The segment after a soft break begins with ".": still dot-stuffed.
        QStringLiteral(u"é") + a69 + QStringLiteral(u".dot and more text"),
        QString(40, u'é'),
        QString(74, u'x') + QStringLiteral(u"é"),
        QStringLiteral(u"= = = ").repeated(30) + QStringLiteral(u"é"),
        QStringLiteral(u"é\n.\nb\r\n") + QString(100, u' ') + QStringLiteral(u"end"),
        QStringLiteral(u"☕").repeated(30),
    };
    for (const QString &body : cases) {
        SCOPED_TRACE(body.toStdString());
        const QByteArray data = messageWith(body).dataSection();
        ASSERT_TRUE(data.contains("\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"));
        const QByteArray section = bodySection(data);
        // The added breaks let the search find a lone dot on the first or last line too; such a
        // line would end the mail early.
        EXPECT_FALSE(("\r\n" + section + "\r\n").contains("\r\n.\r\n"));
        for (const QByteArray &line : section.split('\n'))
            EXPECT_FALSE(line.startsWith('.') && !line.startsWith("..")) << line.toStdString();
        // Existing CRLF pairs are reduced to LF first, or the second replacement would turn them
        // into "\r\r\n".
        QString expected = body;
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(u'\n', QStringLiteral("\r\n"));
        EXPECT_EQ(decode(section).toStdString(), expected.toUtf8().toStdString());
    }
}

TEST(MailMessageBody, HoldsOnlyWhatAMailMayHoldWhateverTheCalendarSaid)
{
    const QString a76(76, u'a');
    QString big;
    while (big.size() < 2 * 1024 * 1024)
        big += QStringLiteral("Lunch = soon. ");
    const struct
    {
        const char *name;
        QString body;
        QString arrives; // as the reader decodes it
        // Separate from ascii: a line of 77 ASCII characters is encoded but stays us-ascii. The
        // charset follows the cleaned text, so C1 controls that are dropped do not make it utf-8.
        bool encoded;
        bool ascii;
    } cases[] = {
        {"NUL", QString::fromLatin1("Dentist\0at 3", 12), QStringLiteral("Dentistat 3"), false,
         true},
        {"escape sequence and DEL", QStringLiteral("\x1b[31mRed\x1b[0m\x7f!"),
         QStringLiteral("[31mRed[0m!"), false, true},
        {"tab", QStringLiteral("a\tb"), QStringLiteral("a b"), false, true},
        {"form feed and vertical tab", QStringLiteral("\x0c\x0bpage"), QStringLiteral("page"),
         false, true},
        {"C1 controls", QStringLiteral(u"x\u0085y\u009bz"), QStringLiteral("xyz"), false, true},
        {"NUL beside non-ASCII", QStringLiteral(u"Caf\u00e9") + QChar(0) + QStringLiteral("!"),
         QStringLiteral(u"Caf\u00e9!"), true, false},
        {"line breaks stay", QStringLiteral("a\r\nb\nc"), QStringLiteral("a\r\nb\r\nc"), false,
         true},
        // Nothing of quoted-printable reaches a short ASCII line: "=" and a blank at its end stay.
        {"short ASCII as it stands", QStringLiteral("x = 1 "), QStringLiteral("x = 1 "), false,
         true},
        {"76 characters", a76, a76, false, true},
        {"77 characters", a76 + u'b', a76 + u'b', true, true},
        {"a long line among short ones", QStringLiteral("short\n.") + a76 + QStringLiteral("\nend"),
         QStringLiteral("short\r\n.") + a76 + QStringLiteral("\r\nend"), true, true},
        {"2 MB on one line", big, big, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = messageWith(c.body).dataSection();
        for (qsizetype i = 0; i < data.size(); ++i) {
            // Where char is signed, bytes from 0x80 up would be negative and be reported with
            // misleading numbers.
            const auto byte = static_cast<unsigned char>(data[i]);
            const bool lineEnd = data[i] == '\r' || data[i] == '\n';
            ASSERT_TRUE(lineEnd || (byte >= 0x20 && byte < 0x7f))
                << "byte " << int(byte) << " at " << i;
        }
        EXPECT_EQ(data.contains("\r\nContent-Transfer-Encoding: quoted-printable\r\n"), c.encoded);
        EXPECT_TRUE(data.contains(c.ascii ? "\r\nContent-Type: text/plain; charset=us-ascii\r\n"
                                          : "\r\nContent-Type: text/plain; charset=utf-8\r\n"));
        const QByteArray section = bodySection(data);
        if (c.encoded) {
            // decode() also holds every line to 76 characters.
            EXPECT_EQ(decode(section), c.arrives.toUtf8());
        } else {
            // Compared without removing stuffed dots, which works because no unencoded case has a
            // line starting with a dot.
            EXPECT_EQ(section, c.arrives.toLatin1());
        }
    }
}

TEST(MailMessageHeaders, PlainAsciiBodyKeepsTheUsAsciiHeaderOnly)
{
    const QByteArray data = messageWith(QStringLiteral("Team meeting")).dataSection();
    EXPECT_TRUE(data.contains("\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"));
    EXPECT_FALSE(data.contains("Content-Transfer-Encoding"));
    // The body's own line break, an empty line and the lone dot follow the text, the ending
    // bodySection() relies on.
    EXPECT_TRUE(data.endsWith("\r\n\r\nTeam meeting\r\n\r\n.\r\n"));
}

} // namespace
