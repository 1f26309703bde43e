#pragma once

#include <QString>

// The server a mail goes through, as the settings describe it.
struct MailServer
{
    // "host", "host:port" or "[v6-address]:port"; the port defaults to 25.
    QString address;
};
