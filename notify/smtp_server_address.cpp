/*
 * Turns the text of the mail server setting into a host and a port, or into a failure that carries
 * the reason. parse() splits the text by its form, then checks the host and after it the port, so
 * a bad host is reported first. The constructor checks nothing and relies on parse() for that.
 */
#include "notify/smtp_server_address.h"

#include <utility>

namespace {

constexpr quint16 kSmtpPort = 25;

bool isUsableHost(const QString &host)
{
    if (host.isEmpty())
        return false;
    for (const QChar ch : host) {
        if (ch.isSpace() || ch.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

SmtpServerAddress::SmtpServerAddress(QString host, quint16 port)
    : m_host(std::move(host)), m_port(port)
{
}

Outcome<SmtpServerAddress> SmtpServerAddress::parse(const QString &server)
{
    const auto invalid = [] {
        return Outcome<SmtpServerAddress>::failure(QStringLiteral("invalid mail server"));
    };
    QString host;
    QString portText;
    bool hasPort = false;
    if (server.startsWith(u'[')) {
        const qsizetype close = server.indexOf(u']');
        const QString rest = close < 0 ? QString() : server.mid(close + 1);
        if (close < 0 || (!rest.isEmpty() && !rest.startsWith(u':')))
            return invalid();
        host = server.mid(1, close - 1);
        // A colon with nothing after it still counts as a port, so "[::1]:" is refused below
        // instead of falling back to 25.
        hasPort = !rest.isEmpty();
        portText = rest.mid(1);
    } else if (server.count(u':') == 1) {
        const qsizetype colon = server.indexOf(u':');
        host = server.left(colon);
        hasPort = true;
        portText = server.mid(colon + 1);
    } else {
        // No colon, or the two or more of an unbracketed v6 address, which leave no room for
        // a port.
        host = server;
    }

    if (!isUsableHost(host))
        return invalid();
    quint16 port = kSmtpPort;
    if (hasPort) {
        // toUInt() alone would also accept a sign or surrounding spaces, as in "+25".
        bool digitsOnly = !portText.isEmpty();
        for (const QChar ch : portText)
            digitsOnly = digitsOnly && ch >= u'0' && ch <= u'9';
        // Zero stands for every unusable port: toUInt() gives 0 on overflow too, so
        // "mail:99999999999" fails the same check as "mail:0" and "mail:x".
        const uint number = digitsOnly ? portText.toUInt() : 0;
        if (number == 0 || number > 65535)
            return Outcome<SmtpServerAddress>::failure(QStringLiteral("invalid mail server port: ")
                                                       + portText);
        port = quint16(number);
    }
    return Outcome<SmtpServerAddress>::success(SmtpServerAddress(std::move(host), port));
}
