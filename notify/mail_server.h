#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>

// The server a mail goes through, as the settings describe it.
struct MailServer
{
    // How the conversation is protected. StartTls is required, never opportunistic: a server
    // that does not offer it fails the mail. Tls speaks TLS from the first byte.
    enum class Security
    {
        Plain,
        StartTls,
        Tls
    };

    explicit MailServer(QString serverAddress = QString()) : address(std::move(serverAddress)) {}

    // What a port usually speaks: 465 is TLS from the first byte, 587 the submission port with
    // STARTTLS; anything else (25 above all) is taken as a plain relay.
    static Security defaultSecurityForPort(quint16 port)
    {
        switch (port) {
        case 465:
            return Security::Tls;
        case 587:
            return Security::StartTls;
        default:
            return Security::Plain;
        }
    }

    // "host", "host:port" or "[v6-address]:port"; the port defaults to 25.
    QString address;
    Security security = Security::Plain;
    // Sign-in, when userName is not empty; only ever sent over TLS. The password is never
    // logged, shown or stored with the settings.
    QString userName;
    QString password;
    // Sign-in with an OAuth2 access token instead of the password, by OAUTHBEARER or XOAUTH2 as
    // the server offers (userName is the account the token is for). Like the password it is
    // only sent over TLS and never logged, shown or stored; it lives only in memory.
    QString accessToken;
    // The SHA-256 fingerprint (lower-case hex) of the one certificate the user chose to trust
    // for this server although it did not verify; empty for none.
    QString trustedCertificate;
    // Why the server cannot be used although the settings name it (its password could not be
    // read, say); a mail through it fails with this reason without a connection.
    QString unusable;
    // The reason may pass: the mail provider could not be reached to renew the sign-in (a
    // laptop just woken, its network not back yet). Such a mail is tried again; a sign-in the
    // provider refused is not.
    bool unusableForNow = false;

    bool signsIn() const { return !userName.isEmpty() || !accessToken.isEmpty(); }
    bool signsInWithToken() const { return !accessToken.isEmpty(); }
};
