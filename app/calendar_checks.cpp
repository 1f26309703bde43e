/*
 * Reads one calendar on request, asks a server which calendars a user has, and words how a saved
 * calendar stands, as text for the caller's callback. A local source is answered inside check();
 * an address goes on to start(), perhaps after a keyring read, and its calendars' signals lead to
 * answered(), which sums up once the last has reported. Work on an address or a discovery lives in
 * a Run that m_runs owns, and callbacks hold a plain pointer to it, so a Run is removed only from
 * a queued call. stateOf() starts no reading and just rewords the statuses of the program's
 * sources.
 */
#include "app/calendar_checks.h"

#include "app/calendar_sources.h"
#include "app/remote_calendar_factory.h"
#include "calendar/calendar_set.h"
#include "platform/clock.h"
#include "platform/secret_store.h"
#include "remote/caldav_discovery.h"
#include "remote/http_fetcher.h"
#include "remote/remote_calendar.h"

#include <QMetaObject>
#include <QPointer>
#include <QTemporaryDir>

#include <vector>

namespace {

const QString kNotReadYet = QStringLiteral("not read yet");
// Begins with a space because it is appended straight to a failure's reason.
const QString kCached = QStringLiteral(" (using the alarms of the last good reading)");

// The number with its noun: 1 gives "1 file", 0 and 2 give "0 files" and "2 files".
QString counted(qsizetype n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1StringView(n == 1 ? one : many));
}

// "read, 12 alarms"; a folder's with its files: "read, 30 files, 12 alarms".
// files: a folder's count of calendar files; kNoFolder for any other calendar. (A count, not
// an optional: GCC's -O3 takes an optional passed on here for one read uninitialized.)
constexpr qsizetype kNoFolder = -1;
QString readText(qsizetype files, qsizetype alarms, qsizetype withheld = 0)
{
    // The text has to start with the four letters "read": callers with several calendars replace
    // exactly those, turning "read, 12 alarms" into "read 2 calendars, 12 alarms".
    QString text = QStringLiteral("read, ");
    if (files != kNoFolder)
        text += counted(files, "file", "files") + QStringLiteral(", ");
    text += counted(alarms, "alarm", "alarms");
    // Alarms that the setting switches off are told apart from a calendar that has none: "read, 0
    // alarms (alarms off: 3 not given)".
    if (withheld > 0)
        text += QStringLiteral(" (alarms off: %1 not given)").arg(withheld);
    return text;
}

// A remote calendar's failure names it; in the row of that calendar the name is said already.
QString withoutName(const QString &reason, const QString &name)
{
    const QString prefix = name + QStringLiteral(": ");
    // A reason that does not start with the name comes back whole, so nothing but that exact
    // prefix is lost.
    return reason.startsWith(prefix) ? reason.mid(prefix.size()) : reason;
}

// The reasons of those that failed, each naming its calendar; when every one of several
// failed alike (a wrong password), the reason once.
QString failuresText(const QStringList &reasons, const QStringList &bare, qsizetype of)
{
    // reasons and bare run in parallel, and of is the number of calendars asked. Three failures of
    // three with one bare text give it once; two of three are listed by name even if alike, since
    // the reader must see which two. The size test comes first, and callers pass an of above zero,
    // so bare.first() has an entry.
    if (reasons.size() == of && bare.count(bare.first()) == bare.size())
        return bare.first();
    return reasons.join(QStringLiteral("; "));
}

} // namespace

// One check or discovery under way, with the connections and the folder that belong to it alone. A
// discovery uses just the fetcher and leaves the calendars and done empty.
struct CalendarChecks::Run
{
    // Members are destroyed in reverse order, so the folder, declared first, is deleted last,
    // after the calendars that were given its path.
    QTemporaryDir state;
    // Before the calendars, which use it while they live.
    HttpFetcher fetcher;
    std::vector<std::unique_ptr<RemoteCalendar>> calendars;
    // One flag per calendar, at the same index; a calendar that signals twice sets its own flag
    // again and does not stand in for another.
    std::vector<bool> answered;
    CalendarSetting setting;
    CalendarHooks::CheckDone done;
    // Set when the result is made up. The run lives on until the queued call removes it, and a
    // signal in between must not report a second time.
    bool finishing = false;
};

CalendarChecks::CalendarChecks(const Clock &clock, SecretStore &secrets,
                               const CalendarSources &sources, QObject *parent)
    : QObject(parent), m_clock(clock), m_secrets(secrets), m_sources(sources)
{
}

// Defined here because the list's unique_ptr needs the complete Run to delete it. Runs still under
// way go too, without their done being called.
CalendarChecks::~CalendarChecks() = default;

CalendarHooks CalendarChecks::hooks()
{
    // The hooks are copied out and may be called after this object is gone; the QPointer is null
    // by then, and check and discover drop the call along with its done.
    QPointer<CalendarChecks> self(this);
    CalendarHooks hooks;
    hooks.check = [self](const CalendarSetting &calendar, const std::optional<QString> &password,
                         CalendarHooks::CheckDone done) {
        if (self)
            self->check(calendar, password, std::move(done));
    };
    hooks.discover = [self](const QString &server, const QString &userName, const QString &password,
                            const QString &trustedCertificate, CalendarHooks::DiscoverDone done) {
        if (self)
            self->discover(server, userName, password, trustedCertificate, std::move(done));
    };
    hooks.stateOf = [self](const CalendarSetting &calendar) {
        return self ? self->stateOf(calendar) : kNotReadYet;
    };
    return hooks;
}

void CalendarChecks::check(const CalendarSetting &calendar, const std::optional<QString> &password,
                           CalendarHooks::CheckDone done)
{
    const CalendarSource source = CalendarSource::parse(calendar.source.trimmed());
    if (source.isLocal()) {
        // As the program reads it at each load: only read, a missing file is not made.
        CalendarSet::SourceRead read = CalendarSet::readSource(
            {source, CalendarSources::optionsOf(calendar)}, AlarmHorizon::from(m_clock.now()));
        if (!read.state.read()) {
            // The second argument is for a server's untrusted certificate, which a local read
            // cannot have.
            done(read.state.failure, QString());
            return;
        }
        // The alarm count is taken from the combined result, as for the program's own sources;
        // state refers into combined, and read has been given away by then.
        const CalendarSet::Alarms combined = CalendarSet::combine({std::move(read)});
        const CalendarSet::SourceState &state = combined.sources.first();
        QString summary =
            readText(source.kind() == CalendarSource::Kind::Folder ? state.files : kNoFolder,
                     state.alarms, state.withheld);
        if (!state.unreadable.isEmpty())
            summary += QStringLiteral("; not read: ") + state.unreadable.join(QStringLiteral("; "));
        done(summary, QString());
        return;
    }
    // A password given but empty counts as none given, and the keyring is asked instead.
    if (password && !password->isEmpty()) {
        start(calendar, *password, std::move(done));
        return;
    }
    const std::optional<QString> account = SettingsController::calendarPasswordAccount(calendar);
    // With no account to look up there is nothing to ask the keyring for, and the calendar is read
    // with an empty password.
    if (!account) {
        start(calendar, QString(), std::move(done));
        return;
    }
    QPointer<CalendarChecks> self(this);
    // The answer may come after check() has returned, so the setting and done are captured as
    // copies, not as the references passed in.
    m_secrets.readPassword(*account, [self, calendar, done](Outcome<std::optional<QString>> read) {
        if (!self)
            return;
        if (!read.ok()) {
            done(QStringLiteral("its password could not be read from the keyring: ")
                     + read.reason(),
                 QString());
            return;
        }
        // No password stored is not a failure: the read goes ahead with an empty one and the
        // server decides.
        self->start(calendar, read.value().value_or(QString()), done);
    });
}

void CalendarChecks::start(const CalendarSetting &calendar, const QString &password,
                           CalendarHooks::CheckDone done)
{
    auto owned = std::make_unique<Run>();
    // Stays valid when the ownership moves into m_runs, as the Run itself does not move.
    Run *run = owned.get();
    // Tested before the run joins m_runs, so that on this early return owned still deletes it.
    if (!run->state.isValid()) {
        done(QStringLiteral("no temporary folder to read it into: ") + run->state.errorString(),
             QString());
        return;
    }
    m_runs.push_back(std::move(owned));
    run->setting = calendar;
    run->setting.source = calendar.source.trimmed();
    run->done = std::move(done);
    // A setting that names no collections still gives one calendar, with an empty collection. The
    // run thus has at least one to signal, without which answered() would not be reached.
    const QStringList collections =
        calendar.collections.isEmpty() ? QStringList{QString()} : calendar.collections;
    for (const QString &collection : collections) {
        run->calendars.push_back(makeRemoteCalendar(run->setting, collection, password,
                                                    run->state.path(), run->fetcher, m_clock));
        run->answered.push_back(false);
    }
    // All calendars and flags are in place, and all signals connected, before the first refresh. A
    // calendar that answered from within refresh() would otherwise find the run complete while
    // others were still to be added.
    for (size_t i = 0; i < run->calendars.size(); ++i) {
        connect(run->calendars[i].get(), &RemoteCalendar::refreshed, this, [this, run, i] {
            run->answered[i] = true;
            answered(run);
        });
    }
    // The user asked now: the feed's own interval between reads is not waited out.
    for (const std::unique_ptr<RemoteCalendar> &remote : run->calendars)
        remote->refresh(true);
}

void CalendarChecks::answered(Run *run)
{
    if (run->finishing)
        return;
    // Waits for the last one: flags of true, false, true return here, and the second calendar's
    // signal goes on.
    for (bool answer : run->answered) {
        if (!answer)
            return;
    }
    run->finishing = true;
    const CalendarSet::Options options = CalendarSources::optionsOf(run->setting);
    // Taken once, so that all the calendars of the run are read over the same span of time.
    const AlarmHorizon horizon = AlarmHorizon::from(m_clock.now());
    QList<CalendarSet::SourceRead> reads;
    QStringList failures;
    QStringList bare;
    QString certificate;
    for (const std::unique_ptr<RemoteCalendar> &remote : run->calendars) {
        const RemoteCalendar::State state = remote->state();
        if (state.kind == RemoteCalendar::State::Kind::Read) {
            reads.append(CalendarSet::readSource(
                CalendarSet::textsInput(remote->name(), remote->snapshot().texts, options),
                horizon));
            continue;
        }
        // A calendar that is not read but gives no failure still gets a reason, with the name in
        // front like the others, so that withoutName() can strip it: "Work: no answer" becomes "no
        // answer".
        const QString reason = state.failure.isEmpty() ? remote->name() + QStringLiteral(": ")
                                                             + QStringLiteral("no answer")
                                                       : state.failure;
        failures << reason;
        bare << withoutName(reason, remote->name());
        // done takes a single certificate, so the first one found is reported.
        if (certificate.isEmpty())
            certificate = state.untrustedCertificate;
    }
    // reads is not moved from: whether it is empty, and its size, choose the wording below.
    const CalendarSet::Alarms combined = CalendarSet::combine(reads);
    qsizetype alarms = 0;
    qsizetype withheld = 0;
    for (const CalendarSet::SourceState &state : combined.sources) {
        alarms += state.alarms;
        withheld += state.withheld;
    }
    const qsizetype all = qsizetype(run->calendars.size());
    QString summary;
    if (all == 1) {
        summary = failures.isEmpty() ? readText(kNoFolder, alarms, withheld) : bare.first();
    } else if (failures.isEmpty()) {
        summary = readText(kNoFolder, alarms, withheld);
        // Swaps the leading "read": two calendars with 12 alarms give "read 2 calendars, 12
        // alarms".
        summary.replace(0, 4, QStringLiteral("read %1 calendars").arg(all));
    } else if (reads.isEmpty()) {
        summary = failuresText(failures, bare, all);
    } else {
        summary = readText(kNoFolder, alarms, withheld);
        summary.replace(0, 4, QStringLiteral("read %1 of %2 calendars").arg(reads.size()).arg(all));
        // Something was read here, so the failures are fewer than all and failuresText() lists
        // them by name: "read 2 of 3 calendars, 12 alarms; failing: Work: no answer".
        summary += QStringLiteral("; failing: ") + failuresText(failures, bare, all);
    }
    // Answered from the event loop: the calendar whose signal brought us here goes with the run.
    QPointer<CalendarChecks> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, run, summary, certificate] {
            if (!self)
                return;
            // Copied out first, since the next line destroys the run that holds it. It is called
            // last, when this object has no more work to do for the run.
            const CalendarHooks::CheckDone done = run->done;
            self->m_runs.remove_if([run](const std::unique_ptr<Run> &r) { return r.get() == run; });
            done(summary, certificate);
        },
        Qt::QueuedConnection);
}

void CalendarChecks::discover(const QString &server, const QString &userName,
                              const QString &password, const QString &trustedCertificate,
                              CalendarHooks::DiscoverDone done)
{
    // Over connections of its own, as a check: a password being tried stays out of the
    // program's.
    auto owned = std::make_unique<Run>();
    Run *run = owned.get();
    m_runs.push_back(std::move(owned));
    QPointer<CalendarChecks> self(this);
    discoverCalDavCalendars(
        run->fetcher, server, CalDavAccount{userName, password, trustedCertificate},
        [self, run, done](CalDavDiscoveryResult result) {
            if (!self)
                return;
            QList<DiscoveredCalendar> calendars;
            if (result.calendars.ok()) {
                for (const CalDavCollection &collection : result.calendars.value())
                    calendars.append({collection.url.toString(), collection.displayName});
            }
            // An empty list is a success, a user without calendars; a failed discovery passes on
            // its reason instead.
            const Outcome<QList<DiscoveredCalendar>> found =
                result.calendars.ok()
                    ? Outcome<QList<DiscoveredCalendar>>::success(std::move(calendars))
                    : Outcome<QList<DiscoveredCalendar>>::failure(result.calendars.reason());
            // The fetcher may still be on the stack: it goes from the event loop.
            QMetaObject::invokeMethod(
                self,
                [self, run] {
                    if (self)
                        self->m_runs.remove_if(
                            [run](const std::unique_ptr<Run> &r) { return r.get() == run; });
                },
                Qt::QueuedConnection);
            // Called without waiting for the run's removal: done is held by this callback, not by
            // the run as in a check.
            done(found, result.untrustedCertificate);
        });
}

QString CalendarChecks::stateOf(const CalendarSetting &calendar) const
{
    // Compares the whole setting, so one edited but not yet saved is not found and reads as "not
    // read yet". The position found is what Status::calendar refers to.
    const qsizetype index = m_sources.calendars().indexOf(calendar);
    if (index < 0)
        return kNotReadYet;
    QList<CalendarSources::Status> mine;
    for (const CalendarSources::Status &status : m_sources.statuses()) {
        if (status.calendar == index)
            mine.append(status);
    }
    const bool folder =
        CalendarSource::parse(calendar.source.trimmed()).kind() == CalendarSource::Kind::Folder;
    qsizetype read = 0;
    qsizetype alarms = 0;
    qsizetype files = 0;
    QStringList troubles;
    QStringList bare;
    for (const CalendarSources::Status &status : std::as_const(mine)) {
        // Failing calendars count too when an earlier reading of theirs is still in use, so the
        // sum is of the alarms the program has, not just of those freshly read.
        alarms += status.alarms;
        files += status.files;
        switch (status.kind) {
        case CalendarSources::Status::Kind::Read:
            ++read;
            break;
        case CalendarSources::Status::Kind::NeverRead:
            // troubles and bare get one entry together for every status that is not Read, which
            // failuresText() relies on.
            troubles << status.name + QStringLiteral(": ") + kNotReadYet;
            bare << kNotReadYet;
            break;
        case CalendarSources::Status::Kind::Failing: {
            const QString cached = status.cached ? kCached : QString();
            // The reason names no calendar (see CalendarSources::Status): among several, say which.
            troubles << QStringLiteral("failing: ") + status.name + QStringLiteral(": ")
                            + withoutName(status.reason, status.name) + cached;
            bare << QStringLiteral("failing: ") + withoutName(status.reason, status.name) + cached;
            break;
        }
        }
    }
    // Also keeps bare.first() below from being asked of an empty list.
    if (mine.isEmpty())
        return kNotReadYet;
    const qsizetype shownFiles = folder ? files : kNoFolder;
    // A single status is either read or has left its one entry in bare.
    if (mine.size() == 1)
        return read == 1 ? readText(shownFiles, alarms) : bare.first();
    if (read == mine.size()) {
        QString text = readText(shownFiles, alarms);
        return text.replace(0, 4, QStringLiteral("read %1 calendars").arg(mine.size()));
    }
    // Three calendars all waiting for their first reading give "not read yet" once, not three
    // times.
    if (read == 0)
        return failuresText(troubles, bare, mine.size());
    QString text = readText(shownFiles, alarms);
    text.replace(0, 4, QStringLiteral("read %1 of %2 calendars").arg(read).arg(mine.size()));
    // The entries say "failing: " or "not read yet" themselves, so unlike in answered() no common
    // heading goes before them.
    return text + QStringLiteral("; ") + troubles.join(QStringLiteral("; "));
}
