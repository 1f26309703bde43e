#pragma once

#include <QString>

// The three saved settings; empty until accepted from the settings file or saved.
struct Settings
{
    QString calendarFile;
    QString smtpServer;
    QString fromAddress;

    // The program cannot run its clock without all three.
    bool isComplete() const
    {
        return !calendarFile.isEmpty() && !smtpServer.isEmpty() && !fromAddress.isEmpty();
    }
    friend bool operator==(const Settings &, const Settings &) = default;
};
