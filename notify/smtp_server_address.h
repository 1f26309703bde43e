#pragma once

#include <QString>

// Where the mail server setting points: "host", "host:port", "[v6-address]:port",
// "[v6-address]" or a bare v6 address; the port defaults to 25.
class SmtpServerAddress
{
public:
    static SmtpServerAddress parse(const QString &server);

    bool isValid() const { return m_error.isEmpty(); }
    // Why the setting cannot be used; empty when it can.
    const QString &error() const { return m_error; }
    const QString &host() const { return m_host; }
    quint16 port() const { return m_port; }

private:
    QString m_host;
    quint16 m_port = 25;
    QString m_error;
};
