#pragma once

#include "notify/mail_server.h"

#include <QString>

#include <optional>
#include <utility>

// The saved settings; empty until accepted from the settings file or saved. The first three
// are the program's own; the mail server's security, sign-in name and trusted certificate
// follow them (the password lives in the keyring, never here).
struct Settings
{
    Settings() = default;
    Settings(QString calendar, QString server, QString sender)
        : calendarFile(std::move(calendar)), smtpServer(std::move(server)),
          fromAddress(std::move(sender))
    {
    }

    QString calendarFile;
    QString smtpServer;
    QString fromAddress;
    // Unset: what the server's port usually speaks (465 TLS, 587 STARTTLS, else plain).
    std::optional<MailServer::Security> security;
    QString userName;
    QString trustedCertificate;
    // Unset: on where the desktop shows notifications.
    std::optional<bool> notifications;

    // The program cannot run its clock without the first three.
    bool isComplete() const
    {
        return !calendarFile.isEmpty() && !smtpServer.isEmpty() && !fromAddress.isEmpty();
    }
    friend bool operator==(const Settings &, const Settings &) = default;
};
