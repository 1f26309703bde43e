#include "app/remote_calendar_factory.h"

#include "app/calendar_sources.h"
#include "remote/subscription.h"

std::unique_ptr<RemoteCalendar> makeRemoteCalendar(const CalendarSetting &setting,
                                                   const QString &collection,
                                                   const QString &password,
                                                   const QString &stateFolder, HttpFetcher &fetcher,
                                                   const Clock &clock)
{
    if (!collection.isEmpty() || !setting.collections.isEmpty()) {
        return std::make_unique<UnavailableCalendar>(
            collection.isEmpty() ? setting.source : collection,
            QStringLiteral("CalDAV is not available in this build"));
    }
    Subscription::Source source;
    source.address = setting.source;
    source.userName = setting.userName;
    source.password = password;
    source.trustedCertificate = setting.trustedCertificate;
    return std::make_unique<Subscription>(std::move(source), fetcher, stateFolder, clock);
}
