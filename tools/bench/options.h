#pragma once

#include "calendar/calendar_reader.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace bench {

// The bench's command line; the defaults are what it measures without options.
struct Options
{
    std::vector<int> sizes{1000, 10000, 100000};
    int repeat = 15;
    QString dir;
    bool cold = false;
    std::vector<CalendarReader::Layout> layouts{CalendarReader::Layout::Legacy,
                                                CalendarReader::Layout::Standard};
    QString tool = QStringLiteral(BRINDLECAP_ALARMS_TOOL);
    bool folder = false; // also time folders of one-event files against their single file
    // The standard layout with its tenth of repeating series, without (single events in their
    // place), or both: series cost far more an event than single events.
    bool withSeries = true;
    bool withoutSeries = true;
};

inline constexpr const char *kUsage =
    "usage: calendar_bench [--events 1000,10000,100000] [--repeat 15] [--dir DIR] [--cold]\n"
    "                      [--layout legacy|standard|both] [--series with|without|both]\n"
    "                      [--tool PATH] [--folder]\n";

// Reads the arguments after the program's name into options; false for one it does not take.
bool parseOptions(const QStringList &args, Options *options);

} // namespace bench
