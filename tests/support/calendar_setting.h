#pragma once

#include "settings/settings.h"

#include <QString>

// A further calendar of the settings: its source and, for an address, its sign-in name; the
// rest as a new one has it.
inline CalendarSetting calendarSetting(const QString &source, const QString &userName = QString())
{
    CalendarSetting setting;
    setting.source = source;
    setting.userName = userName;
    return setting;
}
