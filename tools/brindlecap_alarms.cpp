// brindlecap-alarms: prints the alarms that Brindlecap keeps from calendars, one a line as
// Summary¤Member¤Address¤AlarmTime, exactly as the program reads them.
//
//     brindlecap-alarms SOURCE [SOURCE...] [--now yyyymmddhhmmss] [--until yyyymmddhhmmss]
//                       [--default-alarm MINUTES] [--explain]
//     brindlecap-alarms --help | --version
//
// A source is a calendar file or a folder of them (see CalendarSource); the alarms of all are
// one list, an event that two of them hold listed once. --now sets the present moment (local
// time); without it the present is now. --until ends the list; without it single events are
// listed however far ahead they lie, and repeating ones up to the program's horizon, a week
// ahead. --explain lists instead each event or task that gives no alarm (or not all of them),
// and why; for several sources, or a folder, each source's state first. --default-alarm
// gives every event that has no alarm of its own one that many minutes before it begins (each
// occurrence of a repeating one), so that one can see what a calendar set to a default alarm
// would give. Unlike the program, the helper never creates a missing calendar file.

#include "calendar/calendar_set.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

constexpr int kUsageError = 2;
constexpr int kReadError = 1;
// A default alarm further ahead than a year (in minutes) is taken for a slip of the keyboard.
constexpr int kMostDefaultMinutes = 366 * 24 * 60;
constexpr const char *kUsage = "usage: brindlecap-alarms SOURCE [SOURCE...] [--now yyyymmddhhmmss]"
                               " [--until yyyymmddhhmmss]\n"
                               "                         [--default-alarm MINUTES] [--explain]\n"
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

// A whole number of minutes, decimal digits only, from 0 to kMostDefaultMinutes.
std::optional<int> readMinutes(const QString &text)
{
    if (text.isEmpty() || text.size() > 6)
        return std::nullopt;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int minutes = text.toInt();
    if (minutes > kMostDefaultMinutes)
        return std::nullopt;
    return minutes;
}

QString counted(qsizetype n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1StringView(n == 1 ? one : many));
}

// "line 25: Lunch: no alarm", with the detail in parentheses where there is one.
QString problemText(const CalendarProblem &problem)
{
    QString line =
        QStringLiteral("line %1: %2: %3")
            .arg(problem.line)
            .arg(problem.summary.isEmpty() ? QStringLiteral("(no summary)") : problem.summary,
                 CalendarProblem::describe(problem.reason));
    if (!problem.detail.isEmpty())
        line += QStringLiteral(" (%1)").arg(problem.detail);
    return line;
}

// What became of a source that was read: "home.ics: read, 3 alarms".
QString stateText(const CalendarSet::SourceState &state)
{
    QString text = state.source.name() + QStringLiteral(": read, ");
    if (state.source.kind() == CalendarSource::Kind::Folder)
        text += counted(state.files, "file", "files") + QStringLiteral(", ");
    text += counted(state.alarms, "alarm", "alarms");
    if (state.alreadyListed > 0) {
        text +=
            QStringLiteral(" (%1 more already listed from another file)").arg(state.alreadyListed);
    }
    return text;
}

void appendLine(QByteArray &out, const QString &line)
{
    out += line.toUtf8();
    out += '\n';
}

// For several sources, or a folder: each source's state, then what could not be read in it,
// then its files' problems, each named by its file.
void explainSources(const CalendarSet::Alarms &result, QByteArray &out)
{
    for (const CalendarSet::SourceState &state : result.sources) {
        appendLine(out, state.read() ? stateText(state) : state.failure);
        for (const QString &reason : state.unreadable)
            appendLine(out, reason);
        for (const CalendarSet::FileProblems &file : state.problems) {
            for (const CalendarProblem &problem : file.problems)
                appendLine(out, file.path + QStringLiteral(": ") + problemText(problem));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QStringList names;
    QDateTime now;
    QDateTime until;
    bool explain = false;
    ReadOptions options;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"--now" || arg == u"--until") {
            QDateTime &target = arg == u"--now" ? now : until;
            if (target.isValid())
                return fail(kUsageError, QStringLiteral("%1 given twice").arg(arg));
            if (i + 1 == argc)
                return fail(kUsageError,
                            QStringLiteral("%1 needs a time, yyyymmddhhmmss").arg(arg));
            const QString value = QString::fromLocal8Bit(argv[++i]);
            target = readNow(value);
            if (!target.isValid())
                return fail(
                    kUsageError,
                    QStringLiteral("%1 %2: not a local time as yyyymmddhhmmss").arg(arg, value));
        } else if (arg == u"--default-alarm") {
            if (options.defaultAlarmMinutes)
                return fail(kUsageError, QStringLiteral("--default-alarm given twice"));
            if (i + 1 == argc)
                return fail(kUsageError, QStringLiteral("--default-alarm needs minutes"));
            const QString value = QString::fromLocal8Bit(argv[++i]);
            options.defaultAlarmMinutes = readMinutes(value);
            if (!options.defaultAlarmMinutes)
                return fail(
                    kUsageError,
                    QStringLiteral("--default-alarm %1: not a number of minutes from 0 to %2")
                        .arg(value)
                        .arg(kMostDefaultMinutes));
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
        } else if (arg.isEmpty()) {
            return fail(kUsageError, QStringLiteral("an empty calendar name"));
        } else {
            names.append(arg);
        }
    }
    if (names.isEmpty())
        return fail(kUsageError, QStringLiteral("no calendar given"));
    if (!now.isValid())
        now = QDateTime::currentDateTime();
    AlarmHorizon horizon = AlarmHorizon::from(now);
    if (until.isValid()) {
        horizon.until = AlarmHorizon::localSecs(until);
        horizon.seriesUntil = horizon.until;
    }

    QList<CalendarSource> sources;
    for (const QString &name : std::as_const(names))
        sources.append(CalendarSource::parse(name));
    // The program creates a missing calendar; this helper only looks.
    const CalendarSet::Alarms result = CalendarSet::read(sources, horizon, options);
    // One file is told as it always was: its failure alone, its problems by line.
    const bool oneFile =
        sources.size() == 1 && sources.first().kind() == CalendarSource::Kind::File;
    if (oneFile && !result.sources.first().read())
        return fail(kReadError, result.sources.first().failure);

    QByteArray out;
    if (explain && oneFile) {
        for (const CalendarSet::FileProblems &file : result.sources.first().problems) {
            for (const CalendarProblem &problem : file.problems)
                appendLine(out, problemText(problem));
        }
    } else if (explain) {
        explainSources(result, out);
    } else {
        out.reserve(result.alarms.size() * 64);
        for (const AlarmEntry &entry : result.alarms) {
            entry.appendText(out);
            out += '\n';
        }
    }
    if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size())
        || std::fflush(stdout) != 0)
        return fail(kReadError, QStringLiteral("cannot write the alarm list"));
    if (result.complete())
        return 0;
    // The others' alarms are listed all the same; what could not be read is told apart from
    // them, and in the exit status, so that a list that lacks a calendar is not taken for whole.
    if (!explain) {
        for (const CalendarSet::SourceState &state : result.sources) {
            if (!state.read())
                fail(kReadError, state.failure);
            for (const QString &reason : state.unreadable)
                fail(kReadError, reason);
        }
    }
    return kReadError;
}
