// calendar_bench: how fast the calendar reader loads large calendars, and how much memory a
// load takes, against `wc -l` on the same file.
//
//     calendar_bench [--events 1000,10000,100000] [--repeat 15] [--dir DIR] [--cold]
//
// For each size it writes a calendar in the reader's line layout with that many events and
// tasks, every one with an alarm still to come, and reports the best and median time of
// CalendarReader::loadFile, the best time of running `wc -l` on the file (a whole process,
// started and waited for), and the peak memory of one load above the baseline, measured in a
// fresh child process. The targets for the largest file: a load takes at most 5 times as long
// as `wc -l`, and its peak memory stays under 4 times the file's size. The exit status is 1
// when the largest file misses a target. With --cold the file is dropped from the page cache
// before every run of either, so that both read it from the disk.

#include "calendar_reader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const QDateTime kNow(QDate(2004, 11, 1), QTime(12, 0, 0));

// Events much as the calendar application writes them, with the properties the reader passes
// over, a member line on every fifth, an all-day task on every tenth, some combined durations.
QByteArray calendarText(int events)
{
    QByteArray out;
    out.reserve(qsizetype(events) * 330);
    out += "BEGIN:VCALENDAR\r\nVERSION\r\n :2.0\r\nPRODID\r\n :-//Mozilla.org/NONSGML Mozilla Calendar V1.0//EN\r\n";
    for (int i = 0; i < events; ++i) {
        const QDate day = QDate(2030, 1, 1).addDays(i % 3650);
        const QByteArray date = day.toString(u"yyyyMMdd").toLatin1();
        const QByteArray hour = QByteArray::number(8 + i % 10).rightJustified(2, '0');
        if (i % 10 == 9) {
            out += "BEGIN:VTODO\r\nUID\r\n :" + QByteArray::number(i) + "-todo-4c1f-9b7e-5a2d8e6f0c13\r\n"
                   "SUMMARY\r\n :Task number " + QByteArray::number(i) + "\r\n"
                   "DUE\r\n ;VALUE=DATE\r\n :" + date + "\r\n"
                   "BEGIN:VALARM\r\nTRIGGER\r\n ;RELATED=END\r\n :-P1D\r\nEND:VALARM\r\n"
                   "END:VTODO\r\n";
            continue;
        }
        out += "BEGIN:VEVENT\r\nUID\r\n :" + QByteArray::number(i) + "-event-4c1f-9b7e-5a2d8e6f0c13\r\n"
               "SUMMARY\r\n :Meeting number " + QByteArray::number(i) + "\r\n"
               "STATUS\r\n :CONFIRMED\r\nCLASS\r\n :PRIVATE\r\n";
        if (i % 5 == 0)
            out += "ATTENDEE\r\n ;MEMBER=Team " + QByteArray::number(i % 17) + "\r\n :mailto:team"
                   + QByteArray::number(i % 17) + "@example.org\r\n";
        out += "DTSTART\r\n :" + date + "T" + hour + "0000\r\n"
               "DTEND\r\n :" + date + "T" + hour + "3000\r\n"
               "DTSTAMP\r\n :20041101T120000Z\r\n"
               "BEGIN:VALARM\r\nTRIGGER\r\n ;VALUE=DURATION\r\n :"
               + (i % 4 == 1 ? QByteArray("-PT1H30M") : QByteArray("-PT15M")) + "\r\nEND:VALARM\r\n"
               "END:VEVENT\r\n";
    }
    out += "END:VCALENDAR\r\n";
    return out;
}

// Wall time of one run of `wc -l path`, from its start to its end.
double wcSeconds(const QByteArray &path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char wc[] = "wc", dashL[] = "-l";
    QByteArray file = path;
    char *args[] = {wc, dashL, file.data(), nullptr};
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "wc", &actions, nullptr, args, environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = timer.nsecsElapsed() / 1e9;
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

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

// In the child: loads the file once and prints "baseline peak alarms" in bytes.
int measureMemory(const QString &path)
{
    // Warm up what a load touches the first time (code, time-zone data) on a small calendar.
    QTemporaryDir dir;
    const QString warm = dir.filePath(QStringLiteral("warm.ics"));
    QFile f(warm);
    if (!f.open(QIODevice::WriteOnly) || f.write(calendarText(10)) < 0)
        return 1;
    f.close();
    CalendarReader::loadFile(warm, kNow);

    const qint64 baseline = statusKb("VmRSS");
    // Start the peak anew from here (Linux 4.0 and later).
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const CalendarReader::Result result = CalendarReader::loadFile(path, kNow);
    const qint64 peak = statusKb("VmHWM");
    std::printf("%lld %lld %lld\n", baseline * 1024, peak * 1024, qint64(result.alarms.size()));
    return result.status == CalendarReader::Status::Loaded ? 0 : 1;
}

// Asks the kernel to forget the file's cached pages (they are clean: the file was synced).
void dropFromCache(const QByteArray &path)
{
    const int fd = open(path.constData(), O_RDONLY);
    if (fd < 0)
        return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == u"--measure-memory")
        return measureMemory(args[1]);

    QList<int> sizes{1000, 10000, 100000};
    int repeat = 15;
    QString dirPath;
    bool cold = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        if (args[i] == u"--events" && !value.isEmpty()) {
            sizes.clear();
            for (const QString &n : value.split(u','))
                sizes.append(n.toInt());
            ++i;
        } else if (args[i] == u"--repeat" && value.toInt() > 0) {
            repeat = value.toInt();
            ++i;
        } else if (args[i] == u"--cold") {
            cold = true;
        } else if (args[i] == u"--dir" && !value.isEmpty()) {
            dirPath = value;
            ++i;
        } else {
            std::fputs("usage: calendar_bench [--events 1000,10000,100000] [--repeat 15] [--dir DIR]"
                       " [--cold]\n",
                       stderr);
            return 2;
        }
    }
    QTemporaryDir tempDir;
    const QString dir = dirPath.isEmpty() ? tempDir.path() : dirPath;

    std::printf("%8s %10s %9s %8s %9s %9s %7s %10s %7s\n", "events", "bytes", "lines", "alarms",
                "load best", "load med", "wc -l", "load/wc", "mem/file");
    bool lastMet = true;
    for (int events : sizes) {
        const QByteArray text = calendarText(events);
        const QString path = QStringLiteral("%1/bench-%2.ics").arg(dir).arg(events);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size()) {
            std::fprintf(stderr, "calendar_bench: cannot write %s\n", qPrintable(path));
            return 2;
        }
        out.flush();
        fsync(out.handle());
        out.close();
        const QByteArray nativePath = QFile::encodeName(path);

        // Both read the file from the page cache: a first load brings it in.
        qsizetype alarms = CalendarReader::loadFile(path, kNow).alarms.size();
        std::vector<double> loads, wcs;
        for (int r = 0; r < repeat; ++r) {
            if (cold)
                dropFromCache(nativePath);
            QElapsedTimer timer;
            timer.start();
            const CalendarReader::Result result = CalendarReader::loadFile(path, kNow);
            loads.push_back(timer.nsecsElapsed() / 1e9);
            alarms = result.alarms.size();
            if (cold)
                dropFromCache(nativePath);
            wcs.push_back(wcSeconds(nativePath));
        }
        const double wcBest = *std::min_element(wcs.begin(), wcs.end());
        const double loadBest = *std::min_element(loads.begin(), loads.end());

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure-memory"), path});
        child.waitForFinished(-1);
        const QList<QByteArray> mem = child.readAllStandardOutput().trimmed().split(' ');
        const double above = mem.size() == 3 ? double(mem[1].toLongLong() - mem[0].toLongLong()) : -1;

        const double timeRatio = wcBest > 0 ? loadBest / wcBest : -1;
        const double memRatio = above / double(text.size());
        std::printf("%8d %10lld %9lld %8lld %7.2fms %7.2fms %5.2fms %9.2fx %6.2fx\n", events,
                    qint64(text.size()), qint64(text.count('\n')), qint64(alarms), loadBest * 1e3,
                    median(loads) * 1e3, wcBest * 1e3, timeRatio, memRatio);
        lastMet = wcBest > 0 && above >= 0 && timeRatio <= 5.0 && memRatio < 4.0;
    }
    std::printf("targets for the largest file (load <= 5x wc -l, memory < 4x file)%s: %s\n",
                cold ? ", page cache dropped before each run" : "", lastMet ? "met" : "MISSED");
    return lastMet ? 0 : 1;
}
