#include "notify/mail_message.h"

#include <QList>
#include <QStringList>

namespace {

constexpr qsizetype kMaxEncodedLine = 76;

bool isAscii(const QString &text)
{
    for (const QChar ch : text) {
        if (ch.unicode() > 0x7f)
            return false;
    }
    return true;
}

// What a calendar puts into a summary is not all a mail may hold: a NUL must never travel in
// SMTP, and other control characters (escape sequences, form feeds, DEL) have no business in
// a plain-text mail. Line breaks stay, for bodyLines to split at; a tab becomes a blank.
QString withoutControlCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        if (ch == u'\r' || ch == u'\n')
            out.append(ch);
        else if (ch == u'\t')
            out.append(u' ');
        else if (ch.category() != QChar::Other_Control)
            out.append(ch);
    }
    return out;
}

bool hasLongLine(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (line.size() > kMaxEncodedLine)
            return true;
    }
    return false;
}

// A line that begins with "." would otherwise be read by the server as the end of the data.
QByteArray dotStuffed(const QByteArray &line) { return line.startsWith('.') ? '.' + line : line; }

// What may stand in a header as it is: a line break would start a header of its own.
bool isPlainToken(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar ch : text) {
        if (ch.unicode() <= 0x20 || ch.unicode() >= 0x7f)
            return false;
    }
    return true;
}

} // namespace

QStringList MailMessage::bodyLines(const QString &body)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar ch = body.at(i);
        if (ch == u'\r' || ch == u'\n') {
            lines.append(current);
            current.clear();
            if (ch == u'\r' && i + 1 < body.size() && body.at(i + 1) == u'\n')
                ++i;
        } else {
            current.append(ch);
        }
    }
    lines.append(current);
    return lines;
}

QList<QByteArray> MailMessage::quotedPrintable(const QByteArray &line)
{
    static const char hex[] = "0123456789ABCDEF";
    QList<QByteArray> out;
    QByteArray current;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line.at(i));
        const bool last = i + 1 == line.size();
        // Blanks stay literal except at the end of the line, where transports may strip them.
        const bool literal =
            (byte >= 33 && byte <= 126 && byte != '=') || ((byte == ' ' || byte == '\t') && !last);
        QByteArray token;
        if (literal) {
            token.append(char(byte));
        } else {
            token.append('=');
            token.append(hex[byte >> 4]);
            token.append(hex[byte & 0x0f]);
        }
        // Room is kept for the "=" of a soft line break, and an escape is never split.
        if (current.size() + token.size() > kMaxEncodedLine - 1) {
            out.append(current + '=');
            current.clear();
        }
        current.append(token);
    }
    out.append(current);
    return out;
}

QByteArray MailMessage::dataSection() const
{
    const QString text = withoutControlCharacters(body);
    const QStringList textLines = bodyLines(text);
    const bool plainAscii = isAscii(text);
    // Short ASCII lines go as they are; anything else is encoded, so that no line of the body
    // passes 76 characters, however long a summary is.
    const bool encoded = !plainAscii || hasLongLine(textLines);
    QList<QByteArray> lines;
    lines.append("From: <" + sender.toUtf8() + '>');
    lines.append("To: <" + recipient.toUtf8() + '>');
    lines.append(subjectLine.toUtf8());
    lines.append("Date: " + date.toUtf8());
    if (isPlainToken(messageId))
        lines.append("Message-ID: " + messageId.toLatin1());
    lines.append("MIME-Version: 1.0");
    lines.append(plainAscii ? "Content-Type: text/plain; charset=us-ascii"
                            : "Content-Type: text/plain; charset=utf-8");
    if (encoded)
        lines.append("Content-Transfer-Encoding: quoted-printable");
    lines.append(QByteArray());
    for (const QString &line : textLines) {
        if (!encoded)
            lines.append(dotStuffed(line.toLatin1()));
        else
            for (const QByteArray &piece : quotedPrintable(line.toUtf8()))
                lines.append(dotStuffed(piece));
    }
    lines.append(QByteArray());
    lines.append(".");

    QByteArray data;
    for (const QByteArray &line : std::as_const(lines))
        data += line + "\r\n";
    return data;
}
