#pragma once

#include "remote/http_fetcher.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// How we sign in to a CalDAV server: the same for discovery and for reading a collection.
struct CalDavAccount
{
    QString userName;
    QString password; // from the keyring; never written anywhere
    QString trustedCertificate;
};

namespace caldav {

// A WebDAV request with an XML body, signed in as the account.
inline HttpRequest davRequest(const QByteArray &verb, const QUrl &url, const QByteArray &depth,
                              const QByteArray &body, const CalDavAccount &account)
{
    HttpRequest r;
    r.verb = verb;
    r.url = url;
    r.headers = {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}};
    r.body = body;
    r.userName = account.userName;
    r.password = account.password;
    r.trustedCertificate = account.trustedCertificate;
    return r;
}

} // namespace caldav
