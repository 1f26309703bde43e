#pragma once

#include "remote/remote_calendar.h"
#include "settings/settings.h"

#include <QString>

#include <memory>

class Clock;
class HttpFetcher;

// The one place that picks the kind of remote calendar a setting names: a subscription for an
// address that names one calendar, a CalDAV collection for each calendar chosen on a server.
// The calendars keep their last good data under stateFolder, talk to their servers through
// fetcher and read the time from clock; both outlive them.
std::unique_ptr<RemoteCalendar> makeRemoteCalendar(const CalendarSetting &setting,
                                                   const QString &collection,
                                                   const QString &password,
                                                   const QString &stateFolder, HttpFetcher &fetcher,
                                                   const Clock &clock);
