#pragma once

#include "notify/mail_server.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// A calendar read beside the calendar file: a file, a folder of calendar files, a subscription
// (an http(s):// or webcal:// address of an .ics) or a CalDAV calendar or server.
struct CalendarSetting
{
    // What its alarms do.
    enum class Alarms
    {
        Own,    // the calendar's own alarms
        None,   // none: a calendar read only to be seen elsewhere
        Default // the calendar's own, and one defaultMinutes before each event that has none
    };

    QString source; // a path, a file:// URL or an address, as the user wrote it
    // The sign-in name for an address; the password is in the keyring, never here.
    QString userName;
    // On a CalDAV server: the addresses of the calendars chosen on it. Empty for every other
    // kind, and for an address that names one calendar itself.
    QStringList collections;
    Alarms alarms = Alarms::Own;
    int defaultMinutes = 15;
    // Whether its mail alarms send mail: a server that mails its own reminders would send a
    // second copy of every alert.
    bool sendMail = true;
    // A certificate the user chose to trust for its server: SHA-256, lower-case hex.
    QString trustedCertificate;

    friend bool operator==(const CalendarSetting &, const CalendarSetting &) = default;
};

// A mail server's OAuth2 sign-in instead of its password: the provider (an id of
// OAuthProvider::known(): "microsoft", "google", "custom"), the client ID registered there,
// and for "custom" its addresses and scope. The tokens and a client secret are in the
// keyring, never here. No provider: the password, as always.
struct OAuthSetting
{
    QString provider;
    QString clientId;
    QString authorizeUrl;
    QString tokenUrl;
    QString scope;

    bool isSet() const { return !provider.isEmpty(); }
    friend bool operator==(const OAuthSetting &, const OAuthSetting &) = default;
};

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
    // The further calendars, in the order the user added them.
    QList<CalendarSetting> calendars;
    // The mail server's sign-in through a provider; unset: by password.
    OAuthSetting oauth;

    // The program cannot run its clock without the first three.
    bool isComplete() const
    {
        return !calendarFile.isEmpty() && !smtpServer.isEmpty() && !fromAddress.isEmpty();
    }
    friend bool operator==(const Settings &, const Settings &) = default;
};
