#pragma once

#include <QString>

// The check an address passes before it goes into an envelope command or a header line.
class MailAddress
{
public:
    // False for an empty address and for one holding a line break, "<", ">" or any other
    // control character: such a text could close the angle brackets or start a command of
    // its own on the connection.
    static bool isAcceptable(const QString &address);
};
