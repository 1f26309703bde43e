#pragma once

#include "calendar/alarm_entry.h"

#include <QString>

// Program-wide state: built at start-up, owned by the program host, read by the windows.
struct AppState
{
    // The three files, built once at start-up.
    QString exePath;
    QString prefsPath;
    QString logPath;

    // The saved settings; empty until accepted from the settings file or saved.
    QString calendarFile;
    QString smtpServer;
    QString fromAddress;

    // The alarm clock's counters. Wide, so that months of running never wrap them.
    qint64 reloadTick = 0;
    qint64 reloadCount = 0;
    qint64 checkCount = 0;

    AlarmList alarmList;

    bool settingsComplete() const
    {
        return !calendarFile.isEmpty() && !smtpServer.isEmpty() && !fromAddress.isEmpty();
    }
};
