#pragma once

#include "remote/remote_calendar.h"
#include "settings/settings.h"

#include <QString>

#include <memory>

// The one place that picks the kind of remote calendar a setting names: a subscription for an
// address that names one calendar, a CalDAV collection for each calendar chosen on a server.
// The calendars keep their last good data under stateFolder.
std::unique_ptr<RemoteCalendar> makeRemoteCalendar(const CalendarSetting &setting,
                                                   const QString &collection,
                                                   const QString &password,
                                                   const QString &stateFolder);
