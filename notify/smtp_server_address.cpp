#include "notify/smtp_server_address.h"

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

SmtpServerAddress SmtpServerAddress::parse(const QString &server)
{
    SmtpServerAddress result;
    QString portText;
    bool hasPort = false;
    if (server.startsWith(u'[')) {
        const qsizetype close = server.indexOf(u']');
        const QString rest = close < 0 ? QString() : server.mid(close + 1);
        if (close < 0 || (!rest.isEmpty() && !rest.startsWith(u':'))) {
            result.m_error = QStringLiteral("invalid mail server");
            return result;
        }
        result.m_host = server.mid(1, close - 1);
        hasPort = !rest.isEmpty();
        portText = rest.mid(1);
    } else if (server.count(u':') == 1) {
        const qsizetype colon = server.indexOf(u':');
        result.m_host = server.left(colon);
        hasPort = true;
        portText = server.mid(colon + 1);
    } else {
        // No colon, or the two or more of an unbracketed v6 address, which leave no room for
        // a port.
        result.m_host = server;
    }

    if (!isUsableHost(result.m_host)) {
        result.m_error = QStringLiteral("invalid mail server");
        return result;
    }
    result.m_port = kSmtpPort;
    if (hasPort) {
        bool digitsOnly = !portText.isEmpty();
        for (const QChar ch : portText)
            digitsOnly = digitsOnly && ch >= u'0' && ch <= u'9';
        const uint port = digitsOnly ? portText.toUInt() : 0;
        if (port == 0 || port > 65535) {
            result.m_error = QStringLiteral("invalid mail server port: ") + portText;
            return result;
        }
        result.m_port = quint16(port);
    }
    return result;
}
