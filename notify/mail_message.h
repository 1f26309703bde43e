#pragma once

#include <QByteArray>
#include <QString>

// One plain-text notification mail as it travels after DATA: header lines, the body and the
// end-of-data line, with SMTP's line ends and dot-stuffing applied. The body keeps its line
// breaks and loses its other control characters; it is sent as it stands when it is ASCII in
// lines of at most 76 characters, and in quoted-printable otherwise.
class MailMessage
{
public:
    QString sender;
    QString recipient;
    QString subjectLine; // the whole header line, "Subject: ..."
    QString date;        // the value of the Date header
    // The value of the Message-ID header, "<id@host>"; without one the header is left out, and
    // so is one that is not plain printable ASCII without blanks.
    QString messageId;
    QString body;

    // Everything to write after the server's 354, the closing "." line included.
    QByteArray dataSection() const;

    // The body split into lines: CR LF, a bare CR and a bare LF each end one line.
    static QStringList bodyLines(const QString &body);
    // One line of UTF-8 in quoted-printable, broken softly so that no line passes 76 characters.
    static QList<QByteArray> quotedPrintable(const QByteArray &line);
};
