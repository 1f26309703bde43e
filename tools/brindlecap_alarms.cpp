// brindlecap-alarms: prints the alarms that Brindlecap keeps from a calendar file, one a line
// as Summary¤Member¤Address¤AlarmTime, exactly as the program reads them.
//
//     brindlecap-alarms CALENDAR.ics [--now yyyymmddhhmmss] [--until yyyymmddhhmmss] [--explain]
//     brindlecap-alarms --help | --version
//
// --now sets the present moment (local time); without it the present is now. --until ends the
// list; without it single events are listed however far ahead they lie, and repeating ones
// up to the program's horizon, a week ahead. --explain lists instead each event or task that
// gives no alarm (or not all of them), and why. Unlike the program, the helper never creates
// a missing calendar file.

#include "calendar/calendar_reader.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int kUsageError = 2;
constexpr int kReadError = 1;
constexpr const char *kUsage =
    "usage: brindlecap-alarms CALENDAR.ics [--now yyyymmddhhmmss] [--until yyyymmddhhmmss]"
    " [--explain]\n"
    "       brindlecap-alarms --help | --version\n";

int fail(int code, const QString &message)
{
    std::fprintf(stderr, "brindlecap-alarms: %s\n", message.toLocal8Bit().constData());
    if (code == kUsageError)
        std::fputs(kUsage, stderr);
    return code;
}

// Exactly 14 digits naming a local date and time.
QDateTime readNow(const QString &text)
{
    if (text.size() != 14)
        return {};
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return {};
    }
    const QDate date(text.first(4).toInt(), text.sliced(4, 2).toInt(), text.sliced(6, 2).toInt());
    const QTime time(text.sliced(8, 2).toInt(), text.sliced(10, 2).toInt(),
                     text.sliced(12, 2).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

} // namespace

int main(int argc, char **argv)
{
    QString path;
    QDateTime now;
    QDateTime until;
    bool havePath = false;
    bool explain = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"--now" || arg == u"--until") {
            QDateTime &target = arg == u"--now" ? now : until;
            if (target.isValid())
                return fail(kUsageError, QStringLiteral("%1 given twice").arg(arg));
            if (i + 1 == argc)
                return fail(kUsageError, QStringLiteral("%1 needs a time, yyyymmddhhmmss").arg(arg));
            const QString value = QString::fromLocal8Bit(argv[++i]);
            target = readNow(value);
            if (!target.isValid())
                return fail(kUsageError, QStringLiteral("%1 %2: not a local time as yyyymmddhhmmss")
                                             .arg(arg, value));
        } else if (arg == u"--explain") {
            explain = true;
        } else if (arg == u"-h" || arg == u"--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == u"--version") {
            std::fputs("brindlecap-alarms " BRINDLECAP_VERSION "\n", stdout);
            return 0;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            return fail(kUsageError, QStringLiteral("unknown option %1").arg(arg));
        } else if (havePath) {
            return fail(kUsageError, QStringLiteral("one calendar file only"));
        } else {
            path = arg;
            havePath = true;
        }
    }
    if (!havePath || path.isEmpty())
        return fail(kUsageError, QStringLiteral("no calendar file given"));
    if (!now.isValid())
        now = QDateTime::currentDateTime();
    AlarmHorizon horizon = AlarmHorizon::from(now);
    if (until.isValid()) {
        horizon.until = AlarmHorizon::localSecs(until);
        horizon.seriesUntil = horizon.until;
    }

    // The program creates a missing calendar; this helper only looks.
    const Outcome<CalendarReader::Alarms> result = CalendarReader::loadFile(path, horizon, false);
    if (!result.ok())
        return fail(kReadError, result.reason());

    QByteArray out;
    if (explain) {
        for (const CalendarProblem &problem : result->problems) {
            QString line = QStringLiteral("line %1: %2: %3")
                               .arg(problem.line)
                               .arg(problem.summary.isEmpty() ? QStringLiteral("(no summary)")
                                                              : problem.summary,
                                    CalendarProblem::describe(problem.reason));
            if (!problem.detail.isEmpty())
                line += QStringLiteral(" (%1)").arg(problem.detail);
            out += line.toUtf8();
            out += '\n';
        }
    } else {
        out.reserve(result->alarms.size() * 64);
        for (const AlarmEntry &entry : result->alarms) {
            entry.appendText(out);
            out += '\n';
        }
    }
    if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size())
        || std::fflush(stdout) != 0)
        return fail(kReadError, QStringLiteral("cannot write the alarm list"));
    return 0;
}
