// What a reload of an unchanged calendar file costs the program, against a full read.

#include "tools/bench/unchanged_reload.h"

#include "app/alarm_clock.h"
#include "app/calendar_sources.h"
#include "app/tray_status.h"
#include "calendar/calendar_reader.h"
#include "platform/activity_logger.h"
#include "platform/alert_opener.h"
#include "platform/clock.h"
#include "platform/secret_store.h"
#include "tools/bench/calendar_text.h"
#include "tools/bench/launcher.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLocale>
#include <QString>

#include <cstdio>
#include <numeric>
#include <sys/resource.h>
#include <utility>

namespace bench {

namespace {

// Adds user and system time of all the process's threads, in whole microseconds: 1 s and 250000 us
// give 1250000. Waiting is not counted, so a slow disk or a busy machine weighs less than it would
// in elapsed time.
qint64 cpuUs()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const auto us = [](const timeval &t) { return qint64(t.tv_sec) * 1000000 + t.tv_usec; };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

// Finds the VmRSS line, drops its six-character label and takes the first word of the rest:
// "VmRSS:   20480 kB" gives 20480. Returns -1 when the file cannot be opened or has no such line.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Five minutes, which is what makes the 24 * 12 reloads fill one day.
constexpr qint64 kReloadSecs = 5 * 60;

// The program's surroundings, as quiet as they can be: the clock the bench moves, a log and
// windows that keep nothing, no keyring (the bench has no calendar on a server).
class BenchClock final : public Clock
{
public:
    QDateTime now() const override { return m_now; }
    void set(const QDateTime &moment) { m_now = moment; }

private:
    QDateTime m_now;
};

class SilentLog final : public ActivityLogger
{
public:
    void writeLog(const QString &) override {}
};

class NoWindows final : public AlertOpener
{
public:
    using AlertOpener::openAlert;
    void openAlert(const AlertRequest &) override {}
};

// Every request is answered with a failure before the call returns, so nothing is left waiting for
// a reply.
class NoKeyring final : public SecretStore
{
public:
    void readPassword(const QString &, ReadDone done) override
    {
        done(Outcome<std::optional<QString>>::failure(QStringLiteral("no keyring")));
    }
    void writePassword(const QString &, const QString &, WriteDone done) override
    {
        done(Outcome<Saved>::failure(QStringLiteral("no keyring")));
    }
    void removePassword(const QString &, RemoveDone done) override
    {
        done(Outcome<void>::failure(QStringLiteral("no keyring")));
    }
};

// What the program looks at around a load to tell a file written while it was read.
QString fileState(const QString &path)
{
    // A fresh QFileInfo for each call, because one object keeps what it has read and would not
    // show a later change.
    const QFileInfo info(path);
    return QString::number(info.size()) + u'/'
           + QString::number(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

double UnchangedReloads::watchedUs() const
{
    // Averages the first reloads only, up to the watched number, or however many there are if
    // fewer. The 0LL start keeps the sum in 64 bits; -1 stands for no reloads.
    const size_t n = std::min<size_t>(reloadUs.size(), kWatchedReloads);
    return n == 0 ? -1 : double(std::accumulate(reloadUs.begin(), reloadUs.begin() + n, 0LL)) / n;
}

double UnchangedReloads::dayUs() const
{
    // A full read serves the day; each of its reloads but the read itself costs a reload.
    if (reloadUs.empty())
        return -1;
    // The last reload is left out because the full read takes its place. With a full read of 100
    // and three reloads of 10 each, the day's average is (100 + 20) / 3 = 40.
    const qint64 rest = std::accumulate(reloadUs.begin(), reloadUs.end() - 1, 0LL);
    return double(fullUs + rest) / double(reloadUs.size());
}

// Runs the whole simulated day in one process and writes a single line that
// measureUnchangedReloads parses. The path is the third argument, after the program's name and the
// flag.
int unchangedReloadChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString path = QFile::decodeName(argv[2]);
    BenchClock clock;
    // Set before the clock is handed on, since its moment is an invalid date until then.
    clock.set(kNow);
    SilentLog log;
    NoWindows windows;
    NoKeyring keyring;
    AlarmClock alarmClock(
        clock, [](const AlarmEntry &, const QString &, const auto &) {}, windows, [] {});
    CalendarSources sources(clock, alarmClock, log, keyring, {});
    bool failed = false;
    qsizetype toCome = 0;
    std::vector<qint64> us, kb;
    // Round 0 is the full read and the others are reloads, so there is one more CPU time than
    // kDayOfReloads.
    for (int n = 0; n <= kDayOfReloads; ++n) {
        if (n > 0) {
            // The minute checks between two reloads fire what came due and move the clock's
            // watermark on, and with it the earliest alarm a load keeps; they are not measured.
            for (int minute = 1; minute <= kReloadSecs / 60; ++minute) {
                // Round 1 checks at 60 to 300 seconds after kNow, round 2 at 360 to 600. The last
                // check of each round leaves the clock at the moment of its reload.
                clock.set(kNow.addSecs((n - 1) * kReloadSecs + minute * 60));
                alarmClock.checkTickHandler();
            }
        }
        // As Program::load on the five-minute reload: the calendar file read through the
        // sources into the clock, the memory given back, the tray's tip made anew.
        const qint64 before = cpuUs();
        sources.setCalendars({});
        const QString stateBefore = fileState(path);
        const Outcome<CalendarSources::FileLoad> loaded =
            sources.load(path, CalendarSources::Servers::Ask);
        // One failure marks the whole run, but the loop goes on. A file that changed during the
        // load also counts as one, since the figures would no longer be those of an unchanged
        // file.
        failed = failed || !loaded.ok() || fileState(path) != stateBefore;
        CalendarReader::returnFreedMemory();
        TrayStatus::LoadState state{TrayStatus::LoadState::Kind::Loaded, QString()};
        state.sources = sources.problems();
        const AlarmList coming = alarmClock.alarmsToCome();
        const QString tip = TrayStatus::tip(state, coming, clock.now(), QLocale::system(), 0);
        // Besides checking the tip, this uses it, so that making it is part of the measured work.
        failed = failed || tip.isEmpty();
        toCome = coming.size();
        us.push_back(cpuUs() - before);
        // Read after the CPU time is taken, so that parsing /proc is not charged to the load.
        // Rounds 0 to 12 are kept, 13 sizes in all.
        if (n <= kWatchedReloads)
            kb.push_back(residentKb());
        // As at start-up: the first load, then the clock.
        if (n == 0)
            alarmClock.start();
    }
    // Three parts split by bars: CPU times, resident sizes, alarms to come, as in "900 20 | 5000
    // 5004 | 7". The parser depends on this layout, so the two have to change together.
    for (const qint64 v : us)
        std::printf("%lld ", v);
    std::printf("|");
    for (const qint64 v : kb)
        std::printf(" %lld", v);
    std::printf(" | %lld\n", qint64(toCome));
    return failed ? 1 : 0;
}

// The child's line goes through a file next to the measured one. Any failure leaves fullUs at -1
// and the lists empty, so ok() is false and the table reports the child as failed.
UnchangedReloads measureUnchangedReloads(Launcher &launcher, const std::string &self,
                                         const std::string &file, const char *layout, int events)
{
    UnchangedReloads runs;
    runs.layout = layout;
    runs.events = events;
    const std::string outPath = file + ".unchanged";
    if (launcher.run({self, kUnchangedFlag, file}, outPath).status == 0) {
        QFile out(QFile::decodeName(outPath.c_str()));
        const QList<QByteArray> parts =
            out.open(QIODevice::ReadOnly) ? out.readAll().split('|') : QList<QByteArray>();
        if (parts.size() == 3) {
            // simplified() strips the outer spaces and joins runs of them, so the trailing space
            // after the last number adds no empty entry to the count.
            const QList<QByteArray> us = parts[0].simplified().split(' ');
            const QList<QByteArray> kb = parts[1].simplified().split(' ');
            // Both counts must be exact, 289 times and 13 sizes, before anything is stored;
            // cut-off output is dropped whole rather than averaged.
            if (us.size() == kDayOfReloads + 1 && kb.size() == kWatchedReloads + 1) {
                runs.fullUs = us[0].toLongLong();
                for (qsizetype i = 1; i < us.size(); ++i)
                    runs.reloadUs.push_back(us[i].toLongLong());
                for (const QByteArray &v : kb)
                    runs.kb.push_back(v.toLongLong());
                runs.alarms = parts[2].trimmed().toLongLong();
            }
        }
    }
    // Removed after a failed run as well, so no old output stays behind.
    QFile::remove(QFile::decodeName(outPath.c_str()));
    return runs;
}

bool printUnchangedReloads(const std::vector<UnchangedReloads> &runs)
{
    std::printf("\nReload of an unchanged file (CPU time, user + system; resident size over %d "
                "reloads five minutes apart):\n",
                kWatchedReloads);
    std::printf("  %-11s %8s %8s %11s %11s %7s %11s %7s  %s\n", "layout", "events", "alarms",
                "full ms", "reload ms", "share", "day avg ms", "share", "resident KiB");
    bool met = true;
    for (const UnchangedReloads &run : runs) {
        // Past this check fullUs is above zero and the sizes are present, which the divisions and
        // kb[1] below rely on.
        if (!run.ok()) {
            std::printf("  %-11s %8d  the child failed\n", run.layout.c_str(), run.events);
            met = false;
            continue;
        }
        const double share = run.watchedUs() / double(run.fullUs);
        const double dayShare = run.dayUs() / double(run.fullUs);
        // Index 0 is the size after the full read and index 1 after the first reload, so growth
        // caused by that first reload is not counted.
        const qint64 grown = run.kb.back() - run.kb[1];
        const bool flat = grown <= 1024;
        // With a full read of 40000 us, reloads averaging 1200 are 3 % and pass, while 2000 is
        // exactly 5 % and does not.
        const bool cheap = share < 0.05;
        met = met && flat && cheap;
        // The day's share is shown but not judged. When both targets are missed, only the note
        // about speed appears.
        std::printf(
            "  %-11s %8d %8lld %11.1f %11.2f %6.2f%% %11.2f %6.2f%%  %lld -> %lld (%+lld)%s\n",
            run.layout.c_str(), run.events, run.alarms, run.fullUs / 1000.0,
            run.watchedUs() / 1000.0, 100 * share, run.dayUs() / 1000.0, 100 * dayShare, run.kb[1],
            run.kb.back(), grown, cheap && flat ? "" : (cheap ? "  NOT FLAT" : "  TOO SLOW"));
    }
    std::printf("  targets: a reload under 5%% of the full read; resident size after the last "
                "reload at most 1 MiB above that after the first\n");
    return met;
}

} // namespace bench
