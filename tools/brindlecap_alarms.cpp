// brindlecap-alarms: prints the alarms that Brindlecap keeps from calendars, one a line as
// Summary¤Member¤Address¤AlarmTime, exactly as the program reads them.
//
//     brindlecap-alarms [SOURCE...] [--now yyyymmddhhmmss] [--until yyyymmddhhmmss]
//                       [--default-alarm MINUTES] [--user NAME] [--password-stdin] [--explain]
//     brindlecap-alarms --help | --version
//
// A source is a calendar file, a folder of them, or the address of a calendar on a server
// (see CalendarSource); the alarms of all are one list by time, an event that two of them
// hold listed once. Without a source it reads what the program reads: the calendar file and
// the further calendars of the settings the program beside it would use (a portable copy's
// beside it, an installed copy's in the user's configuration), with each calendar's own
// options. Addresses are read through the program's remote layer, once each (within its
// fetcher's limits), the data they keep on disk used when the server fails; the sign-in name
// is the setting's, or --user for addresses given here, and the password the keyring's entry
// the program uses, or the one line --password-stdin reads. --now sets the present moment
// (local time); without it the present is now. --until ends the list; without it single
// events are listed however far ahead they lie, and repeating ones up to the program's
// horizon, a week ahead. --explain lists instead each event or task that gives no alarm (or
// not all of them), and why; for several sources, or a folder, each source's state first
// (read, failing and why, never read, or failing with its kept data used). --default-alarm
// gives every event that has no alarm of its own one that many minutes before it begins (each
// occurrence of a repeating one), so that one can see what a calendar set to a default alarm
// would give. Unlike the program, the helper never creates a missing calendar file.

#include "app/remote_calendar_factory.h"
#include "calendar/calendar_set.h"
#include "platform/clock.h"
#include "platform/secret_store.h"
#include "platform/system_secret_store.h"
#include "remote/http_fetcher.h"
#include "settings/program_paths.h"
#include "settings/settings_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kUsageError = 2;
constexpr int kReadError = 1;
// A default alarm further ahead than a year (in minutes) is taken for a slip of the keyboard.
constexpr int kMostDefaultMinutes = 366 * 24 * 60;
constexpr const char *kUsage =
    "usage: brindlecap-alarms [SOURCE...] [--now yyyymmddhhmmss] [--until yyyymmddhhmmss]\n"
    "                         [--default-alarm MINUTES] [--user NAME] [--password-stdin]\n"
    "                         [--explain]\n"
    "       brindlecap-alarms --help | --version\n"
    "Without a SOURCE, the calendars of the program's settings.\n";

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
    if (state.withheld > 0)
        text += QStringLiteral(" (alarms off: %1 not given)").arg(state.withheld);
    else if (!state.options.mail && state.alarms > 0)
        text += QStringLiteral(" (without mail)");
    if (state.alreadyListed > 0) {
        text +=
            QStringLiteral(" (%1 more already listed from another file)").arg(state.alreadyListed);
    }
    return text;
}

// The list's text, one alarm a line. For speed: the alarms are in the order of their moments,
// not that of their strings in memory, so each line's first read of its summary and addresses
// would wait for memory; their texts are fetched a few alarms ahead while earlier lines are
// written. Only a hint to the processor: what is written is the same without it.
void appendAlarmLines(const AlarmList &alarms, QByteArray &out)
{
    constexpr qsizetype kAhead = 8;
    out.reserve(alarms.size() * 64);
    for (qsizetype i = 0; i < alarms.size(); ++i) {
#if defined(__GNUC__)
        if (i + kAhead < alarms.size()) {
            const AlarmEntry &later = alarms[i + kAhead];
            __builtin_prefetch(later.summary.constData());
            __builtin_prefetch(later.member.constData());
            __builtin_prefetch(later.addresses.constData());
        }
#endif
        alarms[i].appendText(out);
        out += '\n';
    }
}

// For speed: the alarms of a large calendar are hundreds of thousands of small strings, and
// at 4 KiB a page the heap that holds them grows by as many page faults as it has pages, a
// quarter of the helper's time. Where transparent huge pages are given on request, glibc's heap
// is grown here once by kHeapRoom, kept that large (M_TOP_PAD), and that room advised
// MADV_HUGEPAGE, so that it faults in 2 MiB at a time. Only address space is taken: a page
// counts once it is touched. Anything refused leaves the heap as it was.
void growHeapInHugePages()
{
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kHeapRoom = size_t(256) << 20;
    constexpr quintptr kHugePage = 2 * 1024 * 1024;
    if (mallopt(M_TOP_PAD, int(kHeapRoom)) == 0)
        return;
    const quintptr before = quintptr(sbrk(0));
    // An allocation larger than the whole heap so far (arena), which no free chunk can hold,
    // and below the mmap threshold (raised for it to glibc's largest, 32 MiB, then set back to
    // its default) grows the heap by that much and the pad; freed, the pad stays.
    const size_t heap = mallinfo2().arena;
    if (heap + 4096 >= size_t(32) << 20 || mallopt(M_MMAP_THRESHOLD, 32 << 20) == 0)
        return;
    // volatile: a compiler may drop a malloc whose block is only freed.
    void *volatile grow = std::malloc(heap + 4096);
    std::free(grow);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const quintptr after = quintptr(sbrk(0));
    const quintptr first = (before + kHugePage - 1) & ~(kHugePage - 1);
    const quintptr last = after & ~(kHugePage - 1);
    if (after != quintptr(-1) && last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#endif
}

// For speed: a large calendar's alarms are hundreds of thousands of small strings spread over
// the heap, and freeing them one by one before the process ends, only for the system to take
// all its memory back anyway, costs a twentieth of the helper's time. Once its list is written
// and flushed, the helper therefore ends at once. Not with remote calendars, whose layer may
// still tidy up as it goes, nor under the sanitizers, whose leak check runs at a normal exit.
int endWithoutTidying(int status, bool remoteCalendars)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr bool sanitized = true;
#else
    constexpr bool sanitized = false;
#endif
#else
    constexpr bool sanitized = false;
#endif
    if (sanitized || remoteCalendars)
        return status;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

void appendLine(QByteArray &out, const QString &line)
{
    out += line.toUtf8();
    out += '\n';
}

// For several sources, or a folder: each source's state, then what could not be read in it,
// then its files' problems, each named by its file.
void explainSources(const CalendarSet::Alarms &result, const QStringList &notes, QByteArray &out)
{
    for (qsizetype i = 0; i < result.sources.size(); ++i) {
        const CalendarSet::SourceState &state = result.sources[i];
        appendLine(out, state.read() ? stateText(state) : state.failure);
        if (!notes[i].isEmpty())
            appendLine(out, notes[i]);
        for (const QString &reason : state.unreadable)
            appendLine(out, reason);
        for (const CalendarSet::FileProblems &file : state.problems) {
            for (const CalendarProblem &problem : file.problems)
                appendLine(out, file.path + QStringLiteral(": ") + problemText(problem));
        }
    }
}

// One line of standard input, without its line end: the password of --password-stdin.
QString readPasswordLine()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

// The remote calendars of the settings, each refreshed once. The passwords come from the
// keyring entries the program uses, or all from standard input.
class RemoteReads
{
public:
    struct Read
    {
        QString name;
        std::unique_ptr<RemoteCalendar> calendar;
        QList<QByteArray> texts() const { return calendar->snapshot().texts; }
    };

    RemoteReads(const QList<CalendarSetting> &settings, std::optional<QString> password,
                QString stateFolder)
        : m_settings(settings), m_password(std::move(password)),
          m_stateFolder(std::move(stateFolder)), m_reads(size_t(settings.size()))
    {
    }

    // Runs the event loop until every remote calendar has answered once.
    void readAll()
    {
        for (qsizetype i = 0; i < m_settings.size(); ++i) {
            const CalendarSetting &setting = m_settings[i];
            if (CalendarSource::parse(setting.source).isLocal())
                continue;
            if (setting.userName.isEmpty() || m_password) {
                make(i, m_password.value_or(QString()));
                continue;
            }
            ++m_waiting;
            readPassword(
                SecretStore::calendarAccount(QUrl(setting.source).host(), setting.userName),
                [this, i](const QString &password) {
                    --m_waiting;
                    make(i, password);
                    finishIfDone();
                });
        }
        if (m_waiting > 0)
            m_loop.exec();
    }
    const std::vector<Read> &of(qsizetype setting) const { return m_reads[size_t(setting)]; }

private:
    void make(qsizetype i, const QString &password)
    {
        const CalendarSetting &setting = m_settings[i];
        const QStringList collections =
            setting.collections.isEmpty() ? QStringList{QString()} : setting.collections;
        for (const QString &collection : collections) {
            Read &read = m_reads[size_t(i)].emplace_back();
            read.calendar = makeRemoteCalendar(setting, collection, password, m_stateFolder,
                                               m_fetcher, m_clock);
            read.name = read.calendar->name();
            ++m_waiting;
            QObject::connect(read.calendar.get(), &RemoteCalendar::refreshed, [this] {
                --m_waiting;
                finishIfDone();
            });
            // The user asked now: the feed's own interval between reads is not waited out.
            read.calendar->refresh(true);
        }
    }
    void finishIfDone()
    {
        if (m_waiting == 0)
            m_loop.quit();
    }
    void readPassword(const QString &account, std::function<void(const QString &)> done)
    {
#ifdef BRINDLECAP_SYSTEM_KEYRING
        if (!m_keyring)
            m_keyring = createSystemSecretStore();
        m_keyring->readPassword(account, [done](Outcome<std::optional<QString>> read) {
            if (!read.ok())
                fail(kReadError, QStringLiteral("the keyring did not answer: ") + read.reason());
            done(read.ok() ? read.value().value_or(QString()) : QString());
        });
#else
        Q_UNUSED(account);
        fail(kReadError, QStringLiteral("this build reads no keyring; give the password with "
                                        "--password-stdin"));
        QMetaObject::invokeMethod(
            &m_loop, [done] { done(QString()); }, Qt::QueuedConnection);
#endif
    }

    const QList<CalendarSetting> &m_settings;
    std::optional<QString> m_password;
    QString m_stateFolder;
    // Before the calendars, which use them while they live.
    HttpFetcher m_fetcher;
    SystemClock m_clock;
    std::vector<std::vector<Read>> m_reads;
    std::unique_ptr<SecretStore> m_keyring;
    QEventLoop m_loop;
    int m_waiting = 0;
};

// How a remote calendar stands, for its source's state: a failure, never read, or a failure
// whose last good data was read all the same (the note, empty otherwise).
QString remoteState(const RemoteCalendar &calendar, CalendarSet::SourceState &state)
{
    const RemoteCalendar::State now = calendar.state();
    const RemoteCalendar::Snapshot &snapshot = calendar.snapshot();
    const QString name = calendar.name();
    const auto named = [&name](const QString &reason) {
        return reason.contains(name) ? reason : name + QStringLiteral(": ") + reason;
    };
    switch (now.kind) {
    case RemoteCalendar::State::Kind::Read:
        return {};
    case RemoteCalendar::State::Kind::NeverRead:
        state.failure = name + QStringLiteral(": never read");
        return {};
    case RemoteCalendar::State::Kind::Failing:
        break;
    }
    if (!snapshot.readAt.isValid()) {
        state.failure = named(now.failure);
        return {};
    }
    return named(now.failure)
           + QStringLiteral("; the data kept from %1 is used")
                 .arg(snapshot.readAt.toLocalTime().toString(Qt::ISODate));
}

} // namespace

int main(int argc, char **argv)
{
    growHeapInHugePages();
    QCoreApplication app(argc, argv);
    QStringList names;
    QString userName;
    bool passwordFromStdin = false;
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
        } else if (arg == u"--user") {
            if (!userName.isEmpty())
                return fail(kUsageError, QStringLiteral("--user given twice"));
            if (i + 1 == argc || QString::fromLocal8Bit(argv[i + 1]).isEmpty())
                return fail(kUsageError, QStringLiteral("--user needs a name"));
            userName = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == u"--password-stdin") {
            passwordFromStdin = true;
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
    if (!now.isValid())
        now = QDateTime::currentDateTime();
    AlarmHorizon horizon = AlarmHorizon::from(now);
    if (until.isValid()) {
        horizon.until = AlarmHorizon::localSecs(until);
        horizon.seriesUntil = horizon.until;
    }

    const ProgramPaths paths = ProgramPaths::locateCurrent(QCoreApplication::applicationDirPath());
    QList<CalendarSetting> settings;
    if (names.isEmpty()) {
        // What the running program holds: its calendar file, then its further calendars.
        const SettingsFile::ReadResult read = SettingsFile::read(paths.prefsPath);
        if (read.settings.calendarFile.isEmpty()) {
            return fail(kUsageError,
                        QStringLiteral("no calendar given, and no calendar file in the settings "
                                       "at %1")
                            .arg(QDir::toNativeSeparators(paths.prefsPath)));
        }
        CalendarSetting file;
        file.source = read.settings.calendarFile;
        file.alarms = CalendarSetting::Alarms::Own;
        settings.append(file);
        settings.append(read.settings.calendars);
    } else {
        for (const QString &name : std::as_const(names)) {
            CalendarSetting setting;
            setting.source = name;
            setting.userName = userName;
            settings.append(setting);
        }
    }
    if (options.defaultAlarmMinutes) {
        for (CalendarSetting &setting : settings) {
            if (setting.alarms == CalendarSetting::Alarms::None)
                continue;
            setting.alarms = CalendarSetting::Alarms::Default;
            setting.defaultMinutes = *options.defaultAlarmMinutes;
        }
    }
    std::optional<QString> password;
    // Read only for a calendar that is to be fetched: standard input is not waited on else.
    const bool anyAddress = std::any_of(settings.cbegin(), settings.cend(), [](const auto &s) {
        return !CalendarSource::parse(s.source).isLocal();
    });
    if (passwordFromStdin && anyAddress)
        password = readPasswordLine();

    // The addresses are read through the remote layer, each once, while the event loop runs;
    // the fetcher's limits bound how long.
    RemoteReads remotes(settings, password, paths.stateFolder);
    remotes.readAll();

    QList<CalendarSet::Input> inputs;
    QList<const RemoteCalendar *> remoteOf; // for each input, its remote calendar, if any
    for (qsizetype i = 0; i < settings.size(); ++i) {
        const CalendarSetting &setting = settings[i];
        CalendarSet::Options sourceOptions;
        sourceOptions.alarms = setting.alarms != CalendarSetting::Alarms::None;
        if (setting.alarms == CalendarSetting::Alarms::Default)
            sourceOptions.read.defaultAlarmMinutes = setting.defaultMinutes;
        sourceOptions.mail = setting.sendMail;
        const CalendarSource source = CalendarSource::parse(setting.source);
        if (source.isLocal()) {
            inputs.append({source, sourceOptions});
            remoteOf.append(nullptr);
            continue;
        }
        for (const RemoteReads::Read &read : remotes.of(i)) {
            inputs.append(CalendarSet::textsInput(read.name, read.texts(), sourceOptions));
            remoteOf.append(read.calendar.get());
        }
    }
    QList<CalendarSource> sources;
    for (const CalendarSet::Input &input : std::as_const(inputs))
        sources.append(input.source);
    // The program creates a missing calendar; this helper only looks.
    CalendarSet::Alarms result = CalendarSet::read(inputs, horizon);
    // A remote calendar's failure is its own, though its last good texts were read.
    QStringList notes;
    for (qsizetype i = 0; i < result.sources.size(); ++i) {
        const RemoteCalendar *calendar = remoteOf[i];
        notes.append(calendar ? remoteState(*calendar, result.sources[i]) : QString());
    }
    const bool noted = std::any_of(notes.cbegin(), notes.cend(),
                                   [](const QString &note) { return !note.isEmpty(); });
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
        explainSources(result, notes, out);
    } else {
        appendAlarmLines(result.alarms, out);
    }
    if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size())
        || std::fflush(stdout) != 0)
        return fail(kReadError, QStringLiteral("cannot write the alarm list"));
    if (result.complete() && !noted)
        return endWithoutTidying(0, anyAddress);
    // The others' alarms are listed all the same; what could not be read is told apart from
    // them, and in the exit status, so that a list that lacks a calendar is not taken for whole.
    if (!explain) {
        for (qsizetype i = 0; i < result.sources.size(); ++i) {
            const CalendarSet::SourceState &state = result.sources[i];
            if (!state.read())
                fail(kReadError, state.failure);
            if (!notes[i].isEmpty())
                fail(kReadError, notes[i]);
            for (const QString &reason : state.unreadable)
                fail(kReadError, reason);
        }
    }
    return endWithoutTidying(kReadError, anyAddress);
}
