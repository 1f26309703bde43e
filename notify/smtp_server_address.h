#pragma once

#include "base/outcome.h"

#include <QString>

// Where the mail server setting points: "host", "host:port", "[v6-address]:port",
// "[v6-address]" or a bare v6 address; the port defaults to 25.
class SmtpServerAddress
{
public:
    // The address, or why the setting cannot be used.
    static Outcome<SmtpServerAddress> parse(const QString &server);

    const QString &host() const { return m_host; }
    quint16 port() const { return m_port; }

private:
    SmtpServerAddress(QString host, quint16 port);

    QString m_host;
    quint16 m_port;
};
