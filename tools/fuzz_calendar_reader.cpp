// libFuzzer target for the calendar reader: arbitrary bytes, decoded from the system's 8-bit
// encoding, go through CalendarReader::readAlarms. Beside crashes, sanitizer reports and hangs,
// it stops on a broken promise of the reader:
//   - every alarm time is 14 digits and not before the present;
//   - reading the same bytes in pieces from a device (as loadFile does, with the piece size
//     taken from the input) gives the same alarms as reading the decoded whole;
//   - reading the bytes whole in pieces on several threads (as loadFile does, with tiny
//     pieces taken from the input) gives the same alarms, null strings where they are null.
//
// Built with -DBRINDLECAP_FUZZ=ON and clang; scripts/fuzz.sh builds and runs it.

#include "calendar_parallel_reader.h"
#include "calendar_reader.h"
#include "calendar_stream_reader.h"

#include <QBuffer>
#include <QByteArray>
#include <QStringDecoder>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

const QDateTime &present()
{
    static const QDateTime moment(QDate(2004, 11, 1), QTime(12, 0, 0));
    return moment;
}

[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "fuzz_calendar_reader: %s\n", what);
    std::abort();
}

// QString's == takes a null string for an empty one.
bool sameNullness(const AlarmList &a, const AlarmList &b)
{
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].summary.isNull() != b[i].summary.isNull()
            || a[i].member.isNull() != b[i].member.isNull()
            || a[i].address.isNull() != b[i].address.isNull()
            || a[i].alarmTime.isNull() != b[i].alarmTime.isNull())
            return false;
    }
    return true;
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
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                     qsizetype(size));
    const QString text = QStringDecoder(QStringConverter::System)(bytes);
    const AlarmList alarms = CalendarReader::readAlarms(text, present());

    const QString presentText = present().toString(u"yyyyMMddhhmmss");
    for (const AlarmEntry &entry : alarms) {
        if (entry.alarmTime.size() != 14)
            broken("an alarm time is not 14 characters");
        for (QChar c : entry.alarmTime) {
            if (c < u'0' || c > u'9')
                broken("an alarm time holds other characters than digits");
        }
        if (entry.alarmTime < presentText)
            broken("an alarm before the present was kept");
    }

    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    const qsizetype chunk = size > 0 ? 1 + data[0] % 64 : 1;
    const std::optional<AlarmList> streamed =
        CalendarStreamReader::read(device, present(), nullptr, chunk);
    if (!streamed)
        broken("reading from a buffer failed");
    if (*streamed != alarms)
        broken("reading in pieces gives other alarms than reading the decoded whole");

    const qsizetype piece = size > 1 ? 1 + data[1] % 48 : 1;
    const int threads = size > 2 ? 1 + data[2] % 3 : 1;
    const AlarmList parallel = CalendarParallelReader::read(bytes, present(), piece, threads);
    if (parallel != alarms || !sameNullness(parallel, alarms))
        broken("reading in pieces on several threads gives other alarms than reading the whole");
    return 0;
}
