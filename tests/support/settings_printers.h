#pragma once

// The further calendars' settings, readable in test failure messages. Include it in every file
// of a test program that compares them (see qt_printers.h for why every file).
#include "settings/settings.h"
#include "tests/support/qt_printers.h"

#include <ostream>

inline void PrintTo(const CalendarSetting &c, std::ostream *os)
{
    static const char *const kAlarms[] = {"own", "none", "default"};
    *os << "{source ";
    PrintTo(c.source, os);
    *os << ", user ";
    PrintTo(c.userName, os);
    *os << ", collections ";
    PrintTo(c.collections, os);
    *os << ", alarms " << kAlarms[int(c.alarms)] << ' ' << c.defaultMinutes << ", mail "
        << (c.sendMail ? "on" : "off") << ", trust ";
    PrintTo(c.trustedCertificate, os);
    *os << '}';
}
