#pragma once

#include "base/outcome.h"

#include <QString>

#include <functional>
#include <optional>

// Where the mail server's password is kept: the system keyring, never the settings file.
//
// Every call returns at once; its done callback runs later from the event loop, never inside the
// call, exactly once, and calls are answered in the order they were made. When the store is
// destroyed before it answers, done is not called. A password never appears in a reason.
class SecretStore
{
public:
    // How a written password is kept.
    struct Saved
    {
        // Empty when the keyring holds the password. Otherwise the keyring did not take it and
        // the program holds it in memory until it ends; this says so in words the user is
        // shown, with the keyring's reason.
        QString sessionOnlyNotice;
        // Then, the keyring's own reason, for texts that are not about a password.
        QString keyringReason;
        bool keptForSessionOnly() const { return !sessionOnlyNotice.isEmpty(); }
    };

    // A read that worked with no value: no password is kept for the account. A failure: the
    // keyring did not work, and whether it holds a password is not known.
    using ReadDone = std::function<void(Outcome<std::optional<QString>>)>;
    using WriteDone = std::function<void(Outcome<Saved>)>;
    using RemoveDone = std::function<void(Outcome<void>)>;

    virtual ~SecretStore() = default;

    virtual void readPassword(const QString &account, ReadDone done) = 0;
    // Replaces what the account held.
    virtual void writePassword(const QString &account, const QString &password, WriteDone done) = 0;
    // Removing a password that is not there works.
    virtual void removePassword(const QString &account, RemoveDone done) = 0;

    // The account a mail server's password is kept under: "userName@host", the host in lower
    // case (host names are not case-sensitive; user names may be). The host is the one the
    // server setting names, without its port: the same account reached through another port or
    // another kind of security keeps its password. The last '@' separates the two, since a host
    // holds none and a user name often does ("alice@example.test@smtp.example.test").
    static QString smtpAccount(const QString &host, const QString &userName)
    {
        return userName + u'@' + host.toLower();
    }
    // The account a calendar server's password is kept under: "calendar:userName@host", so
    // that it never takes the place of a mail server's password on the same host.
    static QString calendarAccount(const QString &host, const QString &userName)
    {
        return QStringLiteral("calendar:") + smtpAccount(host, userName);
    }
    // The refresh token of a mail server's OAuth2 sign-in: "oauth:userName@host".
    static QString oauthAccount(const QString &host, const QString &userName)
    {
        return QStringLiteral("oauth:") + smtpAccount(host, userName);
    }
    // The client secret of that sign-in, where the provider wants one: "oauth-client:...".
    static QString oauthClientAccount(const QString &host, const QString &userName)
    {
        return QStringLiteral("oauth-client:") + smtpAccount(host, userName);
    }
};
