#include "app/remote_calendar_factory.h"

#include "app/calendar_sources.h"

std::unique_ptr<RemoteCalendar> makeRemoteCalendar(const CalendarSetting &setting,
                                                   const QString &collection,
                                                   const QString &password,
                                                   const QString &stateFolder)
{
    Q_UNUSED(password);
    Q_UNUSED(stateFolder);
    if (!collection.isEmpty() || !setting.collections.isEmpty()) {
        return std::make_unique<UnavailableCalendar>(
            collection.isEmpty() ? setting.source : collection,
            QStringLiteral("CalDAV is not available in this build"));
    }
    return std::make_unique<UnavailableCalendar>(
        setting.source, QStringLiteral("subscriptions are not available in this build"));
}
