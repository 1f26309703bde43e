// libFuzzer target for the calendar reader: arbitrary bytes go through both layouts' readers
// and the test that tells the layouts apart. Beside crashes, sanitizer reports and hangs,
// it stops on a broken promise of the reader:
//   - every alarm has a time, one that 14 digits can write, within the horizon it was asked
//     for;
//   - an alarm with a series key belongs to a repeating event of the standard layout, and
//     before the present a series keeps at most one alarm an alarm of the event;
//   - the readers' line scans find, line by line, the same line ends, high bytes, "=" signs
//     and ends of names as memchr and a byte-by-byte look.
//
// Built with -DBRINDLECAP_FUZZ=ON and clang; scripts/fuzz.sh builds and runs it.

#include "calendar/calendar_reader.h"
#include "calendar/civil_time.h"
#include "calendar/legacy_reader.h"
#include "calendar/line_scan.h"
#include "calendar/standard_reader.h"

#include <QByteArray>
#include <QSet>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "fuzz_calendar_reader: %s\n", what);
    std::abort();
}

const AlarmHorizon &horizon()
{
    static const AlarmHorizon fixed = [] {
        AlarmHorizon h;
        h.keepFrom = civil::secsOf(2004, 11, 1, 12, 0, 0);
        h.now = h.keepFrom + 3600;
        h.seriesUntil = h.now + 7 * civil::kSecsPerDay;
        h.until = civil::secsOf(2030, 1, 1);
        return h;
    }();
    return fixed;
}

void checkAlarms(const AlarmList &alarms, bool standard)
{
    const LocalWallTime from = LocalWallTime::fromSecs(horizon().keepFrom);
    const LocalWallTime until = LocalWallTime::fromSecs(horizon().until);
    const LocalWallTime now = LocalWallTime::fromSecs(horizon().now);
    QSet<QString> missedSeries;
    for (const AlarmEntry &entry : alarms) {
        if (entry.alarmTime.isNull())
            broken("an alarm has no time of the years 0001-9999");
        if (entry.alarmTime < from || entry.alarmTime > until)
            broken("an alarm outside the horizon was kept");
        if (!entry.seriesKey.isEmpty()) {
            if (!standard)
                broken("a legacy alarm has a series key");
            if (entry.alarmTime < now && missedSeries.contains(entry.seriesKey))
                broken("a series kept two alarms of one alarm before the present");
            if (entry.alarmTime < now)
                missedSeries.insert(entry.seriesKey);
        }
    }
}

void checkLineScan(std::string_view text)
{
    for (size_t from = 0;;) {
        const LineScan scan = scanLine(text, from);
        const void *lf = std::memchr(text.data() + from, '\n', text.size() - from);
        const size_t end = lf ? size_t(static_cast<const char *>(lf) - text.data()) : text.size();
        if (scan.end != end)
            broken("the line scan found another line end");
        bool nonAscii = false;
        for (size_t i = from; i < end; ++i)
            nonAscii = nonAscii || static_cast<unsigned char>(text[i]) >= 0x80;
        if (scan.nonAscii != nonAscii)
            broken("the line scan told a line's high bytes wrong");
        if (scan.equals != (std::memchr(text.data() + from, '=', end - from) != nullptr))
            broken("the line scan told a line's \"=\" wrong");
        const NameScan named = scanName(text, from);
        const size_t nameEnd = std::min(text.find_first_of(";:", from), end);
        if (named.end != end || named.nameEnd != nameEnd)
            broken("the name scan found another end of the name or line");
        if (end == text.size())
            return;
        from = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A zone with daylight saving, so that UTC values take the conversion's every path.
    setenv("TZ", "EST5EDT,M4.1.0,M10.5.0", 1); // New York's 2004 rule
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkLineScan(std::string_view(bytes.data(), size_t(bytes.size())));
    const LegacyReader::Result legacy = LegacyReader::read(bytes, horizon());
    checkAlarms(legacy.alarms, false);
    const StandardReader::Result standard = StandardReader::read(bytes, horizon());
    checkAlarms(standard.alarms, true);

    // Run for what the sanitizers see; its choice is tested on its own.
    (void)CalendarReader::detectLayout(bytes);
    return 0;
}
