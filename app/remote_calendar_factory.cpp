#include "app/remote_calendar_factory.h"

#include "remote/caldav_calendar.h"
#include "remote/subscription.h"

std::unique_ptr<RemoteCalendar> makeRemoteCalendar(const CalendarSetting &setting,
                                                   const QString &collection,
                                                   const QString &password,
                                                   const QString &stateFolder, HttpFetcher &fetcher,
                                                   const Clock &clock)
{
    // Calendars chosen on a server are CalDAV collections, an address that names one itself
    // included: the dialog that adds it keeps it among the chosen. Any other address is a
    // subscription.
    if (!collection.isEmpty() || !setting.collections.isEmpty()) {
        CalDavCalendar::Source source;
        source.address = collection.isEmpty() ? setting.source : collection;
        source.account.userName = setting.userName;
        source.account.password = password;
        source.account.trustedCertificate = setting.trustedCertificate;
        return std::make_unique<CalDavCalendar>(std::move(source), fetcher, stateFolder, clock);
    }
    Subscription::Source source;
    source.address = setting.source;
    source.userName = setting.userName;
    source.password = password;
    source.trustedCertificate = setting.trustedCertificate;
    return std::make_unique<Subscription>(std::move(source), fetcher, stateFolder, clock);
}
