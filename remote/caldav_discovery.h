#pragma once

#include "base/outcome.h"
#include "remote/caldav_account.h"
#include "remote/http_fetcher.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// One calendar collection found on a server.
struct CalDavCollection
{
    QUrl url;
    QString displayName; // the server's; the last segment of the address when it has none
    // What it holds (VEVENT, VTODO, ...); empty when the server did not say.
    QStringList components;
    friend bool operator==(const CalDavCollection &, const CalDavCollection &) = default;
};

struct CalDavDiscoveryResult
{
    // The calendars with events or tasks (an empty list when the account has none), or why
    // none could be found, naming the server.
    Outcome<QList<CalDavCollection>> calendars =
        Outcome<QList<CalDavCollection>>::failure(QStringLiteral("not looked for yet"));
    // When it failed on a certificate: that certificate's SHA-256 fingerprint, which the user
    // may choose to trust.
    QString untrustedCertificate;
};

// Finds the calendars behind an address the user gave. A collection's own address gives that
// one collection. A server's address goes the way servers announce their calendars: its
// /.well-known/caldav (and where that redirects), the signed-in user's principal, the
// principal's calendar home, and the home's calendars holding events or tasks (or saying
// nothing of what they hold). An address without a scheme is taken as https://.
// Returns at once; done runs later, exactly once, unless the fetcher goes first.
void discoverCalDavCalendars(HttpFetcher &fetcher, const QString &address,
                             const CalDavAccount &account,
                             std::function<void(CalDavDiscoveryResult)> done);
