// The resident size of a process that loads the same calendar again and again.

#include "tools/bench/reload_series.h"

#include "calendar/calendar_reader.h"
#include "tools/bench/calendar_text.h"
#include "tools/bench/launcher.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdio>
#include <utility>

namespace bench {

namespace {

// Measures whether memory grows over repeated loads, in two halves that meet in a line of text.
// The child half loads the file kLoads times, printing its resident size after each load and the
// alarm count last. The parent half runs the child through the launcher, reads that line back from
// a file beside the calendar and splits it into Reloads. Both halves must agree on the field order
// and on kLoads.
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

int reloadSeries(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString path = QFile::decodeName(argv[2]);
    // Taken once, so that each load works with the same horizon and the sizes can be compared.
    const AlarmHorizon horizon = AlarmHorizon::from(kNow);
    bool failed = false;
    const auto load = [&] {
        Outcome<CalendarReader::Alarms> result = CalendarReader::loadFile(path, horizon, false);
        // One failed load marks the whole run, though the remaining loads still go ahead with an
        // empty list in its place.
        failed = failed || !result.ok();
        return result.ok() ? std::move(result->alarms) : AlarmList();
    };
    AlarmList list = load();
    CalendarReader::returnFreedMemory();
    std::printf("%lld", statusKb("VmRSS"));
    for (int n = 1; n < kLoads; ++n) {
        list = load();
        CalendarReader::returnFreedMemory();
        std::printf(" %lld", statusKb("VmRSS"));
    }
    std::printf(" %lld\n", qint64(list.size()));
    return failed ? 1 : 0;
}

Reloads measureReloads(Launcher &launcher, const std::string &self, const std::string &file)
{
    Reloads reloads;
    const std::string seriesPath = file + ".reloads";
    if (launcher.run({self, kReloadFlag, file}, seriesPath).status == 0) {
        QFile series(QFile::decodeName(seriesPath.c_str()));
        if (series.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = series.readAll().trimmed().split(' ');
            // The sizes and the alarm count make 6 + 1 = 7 fields; any other number leaves kb
            // empty, which callers read as failure.
            if (fields.size() == kLoads + 1) {
                for (int load = 0; load < kLoads; ++load)
                    reloads.kb.push_back(fields[load].toLongLong());
                reloads.alarms = fields[kLoads].toLongLong();
            }
        }
    }
    // Runs after a failed child as well, so no output file stays beside the calendar.
    QFile::remove(QFile::decodeName(seriesPath.c_str()));
    return reloads;
}

} // namespace bench
