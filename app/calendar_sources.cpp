#include "app/calendar_sources.h"

#include "app/alarm_clock.h"
#include "calendar/calendar_reader.h"
#include "platform/activity_logger.h"
#include "platform/clock.h"
#include "platform/secret_store.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrl>

namespace {

// How far the horizon of repeating events may move on before an unchanged remote calendar is
// read again (see the class's comment).
constexpr qint64 kSeriesSlackSecs = 3600;

// How a source is named in the log and the tray: a password written into an address stays out.
QString shownName(const QString &written)
{
    const QUrl url(written);
    return url.password().isEmpty() ? written : url.toString(QUrl::RemovePassword);
}

// A remote calendar's failure begins with its own address, for those who read it alone (the
// helper's --explain). Beside the name the tray and the log give it, the address would come
// twice and push the reason off the end of a tip's line; as written it may hold a password.
QString withoutOwnName(const QString &failure, const QString &name)
{
    const QString prefix = name + QStringLiteral(": ");
    return failure.startsWith(prefix) ? failure.mid(prefix.size()) : failure;
}

} // namespace

UnavailableCalendar::UnavailableCalendar(QString name, QString reason, QObject *parent)
    : RemoteCalendar(parent), m_name(std::move(name))
{
    m_state.kind = State::Kind::Failing;
    m_state.failure = std::move(reason);
}

void UnavailableCalendar::refresh(bool)
{
    QMetaObject::invokeMethod(this, &RemoteCalendar::refreshed, Qt::QueuedConnection);
}

struct CalendarSources::Source
{
    CalendarSetting setting;
    QString collection;
    qsizetype index = 0; // of its setting in the list
    QString name;        // as the user wrote it, until the remote calendar names itself
    CalendarSet::Options options;
    bool remote = false;
    // A remote source's calendar; none until its password is read.
    std::unique_ptr<RemoteCalendar> calendar;
    // Why a remote source has no calendar (its password could not be read).
    QString noCalendar;
    // Its last good reading, and for a remote source the generation and horizon it was made
    // of.
    std::optional<CalendarSet::SourceRead> read;
    // A local file's last reading, kept while it does not change.
    KeptCalendarRead kept;
    qint64 generation = 0;
    AlarmHorizon readFor;
    // Why the last local read failed.
    QString localFailure;
    // What the log last said of it: its failure, empty while it reads.
    QString noted;
};

CalendarSources::CalendarSources(const Clock &clock, AlarmClock &alarmClock, ActivityLogger &log,
                                 SecretStore &secrets, RemoteFactory factory, QObject *parent)
    : QObject(parent), m_clock(clock), m_alarmClock(alarmClock), m_log(log), m_secrets(secrets),
      m_factory(std::move(factory))
{
}

CalendarSources::~CalendarSources() = default;

CalendarSet::Options CalendarSources::optionsOf(const CalendarSetting &setting)
{
    CalendarSet::Options options;
    options.alarms = setting.alarms != CalendarSetting::Alarms::None;
    if (setting.alarms == CalendarSetting::Alarms::Default)
        options.read.defaultAlarmMinutes = setting.defaultMinutes;
    options.mail = setting.sendMail;
    return options;
}

bool CalendarSources::setCalendars(const QList<CalendarSetting> &calendars)
{
    if (calendars == m_settings)
        return false;
    m_settings = calendars;
    m_sources.clear();
    const int list = ++m_listGeneration;
    for (qsizetype index = 0; index < calendars.size(); ++index) {
        const CalendarSetting &setting = calendars.at(index);
        const bool remote = !CalendarSource::parse(setting.source).isLocal();
        const QStringList collections =
            remote && !setting.collections.isEmpty() ? setting.collections : QStringList{QString()};
        for (const QString &collection : collections) {
            auto source = std::make_unique<Source>();
            source->setting = setting;
            source->collection = collection;
            source->index = index;
            source->name = shownName(collection.isEmpty() ? setting.source : collection);
            source->options = optionsOf(setting);
            source->remote = remote;
            m_sources.push_back(std::move(source));
        }
    }
    // The passwords come from the keyring, later; each remote calendar is made with its own.
    for (size_t i = 0; i < m_sources.size(); ++i) {
        Source &source = *m_sources[i];
        if (!source.remote)
            continue;
        if (source.setting.userName.isEmpty()) {
            makeRemote(source, QString());
            continue;
        }
        const QString host = QUrl(source.setting.source).host();
        QPointer<CalendarSources> self(this);
        m_secrets.readPassword(SecretStore::calendarAccount(host, source.setting.userName),
                               [self, list, i](Outcome<std::optional<QString>> password) {
                                   if (!self || self->m_listGeneration != list)
                                       return;
                                   Source &answered = *self->m_sources[i];
                                   if (!password.ok()) {
                                       answered.noCalendar =
                                           QStringLiteral(
                                               "its password could not be read from the keyring: ")
                                           + password.reason();
                                       self->noteStates();
                                       emit self->changed();
                                       return;
                                   }
                                   self->makeRemote(answered, password.value().value_or(QString()));
                               });
    }
    return true;
}

void CalendarSources::makeRemote(Source &source, const QString &password)
{
    source.calendar = m_factory ? m_factory(source.setting, source.collection, password) : nullptr;
    if (!source.calendar)
        source.calendar = std::make_unique<UnavailableCalendar>(
            source.name, QStringLiteral("this kind of calendar cannot be read"));
    source.name = shownName(source.calendar->name());
    connect(source.calendar.get(), &RemoteCalendar::refreshed, this,
            [this, s = &source] { onRefreshed(*s); });
    // What it kept on disk serves at once; the server is asked for what changed.
    if (parseRemote(source, horizon()))
        handOver(m_clock.now());
    source.calendar->refresh(false);
}

void CalendarSources::onRefreshed(Source &source)
{
    if (parseRemote(source, horizon()))
        handOver(m_clock.now());
    noteStates();
    emit changed();
}

bool CalendarSources::parseRemote(Source &source, const AlarmHorizon &horizon)
{
    if (!source.calendar)
        return false;
    const RemoteCalendar::Snapshot &snapshot = source.calendar->snapshot();
    // Nothing read yet, from the server or the cache.
    if (!snapshot.readAt.isValid() && snapshot.texts.isEmpty())
        return false;
    const bool same = source.read && source.generation == snapshot.generation
                      && horizon.keepFrom >= source.readFor.keepFrom
                      && horizon.seriesUntil <= source.readFor.seriesUntil + kSeriesSlackSecs
                      && horizon.until == source.readFor.until;
    if (same)
        return false;
    source.read = CalendarSet::readSource(
        CalendarSet::textsInput(source.name, snapshot.texts, source.options), horizon);
    source.generation = snapshot.generation;
    source.readFor = horizon;
    return true;
}

AlarmHorizon CalendarSources::horizon() const
{
    // Back to the earliest snoozed alarm, so that the load tells whether its event is still
    // there; the clock fires nothing from before its watermark.
    QDateTime keepFrom = m_alarmClock.keepFrom();
    const QDateTime snoozedFrom = m_alarmClock.earliestSnoozedAlarm();
    if (snoozedFrom.isValid() && snoozedFrom < keepFrom)
        keepFrom = snoozedFrom;
    return AlarmHorizon::from(keepFrom, m_clock.now());
}

Outcome<CalendarSources::FileLoad> CalendarSources::load(const QString &calendarFile,
                                                         Servers servers)
{
    const QDateTime loadedAt = m_clock.now();
    const AlarmHorizon now = horizon();
    const KeptCalendarRead::Compare compare = servers == Servers::Ask
                                                  ? KeptCalendarRead::Compare::Stamp
                                                  : KeptCalendarRead::Compare::Content;
    const CalendarSource fileSource = CalendarSource::parse(calendarFile);
    m_fileRead.setSourceName(fileSource.name());
    Outcome<CalendarReader::Alarms> file = m_fileRead.load(calendarFile, now, compare);
    std::optional<FileLoad> loaded;
    if (file.ok()) {
        CalendarSet::SourceRead read;
        read.state.source = fileSource;
        read.state.files = 1;
        read.files.append(std::move(file->alarms));
        m_file = std::move(read);
        loaded = FileLoad{file->fileCreated, std::move(file->problems)};
    }
    for (const std::unique_ptr<Source> &source : m_sources) {
        if (source->remote) {
            parseRemote(*source, now);
            continue;
        }
        CalendarSet::SourceRead read = CalendarSet::readSource(
            {CalendarSource::parse(source->setting.source), source->options}, now, &source->kept,
            compare);
        source->localFailure = read.state.failure;
        if (read.state.read())
            source->read = std::move(read);
    }
    // A calendar file that cannot be read alone leaves the clock as it was.
    if (loaded || !m_sources.empty())
        handOver(loadedAt);
    noteStates();
    for (const std::unique_ptr<Source> &source : m_sources) {
        if (source->calendar && servers != Servers::Leave)
            source->calendar->refresh(servers == Servers::AskNow);
    }
    if (!loaded)
        return Outcome<FileLoad>::failure(file.reason());
    return Outcome<FileLoad>::success(std::move(*loaded));
}

void CalendarSources::handOver(const QDateTime &loadedAt)
{
    QList<CalendarSet::SourceRead> reads;
    if (m_file)
        reads.append(*m_file);
    // A snoozed alarm is dropped when its event leaves the calendars, which only a list of
    // every source can tell: not while one has given nothing yet.
    bool everySource = true;
    for (const std::unique_ptr<Source> &source : m_sources) {
        if (source->read)
            reads.append(*source->read);
        else
            everySource = false;
    }
    const CalendarSet::Alarms all = CalendarSet::combine(std::move(reads));
    m_alarmClock.setAlarms(all.alarms, loadedAt);
    if (everySource)
        m_alarmClock.keepSnoozedOf(all.alarms);
    // What each gave the list, for telling how it stands.
    qsizetype at = m_file ? 1 : 0;
    for (const std::unique_ptr<Source> &source : m_sources) {
        if (source->read)
            source->read->state.alarms = all.sources[at++].alarms;
    }
}

CalendarSources::Status CalendarSources::statusOf(const Source &source) const
{
    Status status;
    status.name = source.name;
    status.calendar = source.index;
    status.alarms = source.read ? source.read->state.alarms : 0;
    status.files = source.read ? source.read->state.files : 0;
    QString failure;
    bool neverRead = false;
    if (source.calendar) {
        const RemoteCalendar::State state = source.calendar->state();
        if (state.kind == RemoteCalendar::State::Kind::Failing)
            failure = withoutOwnName(state.failure, source.calendar->name());
        neverRead = state.kind == RemoteCalendar::State::Kind::NeverRead && !source.read;
    } else {
        failure = source.remote ? source.noCalendar : source.localFailure;
        neverRead = failure.isEmpty() && !source.read;
    }
    if (neverRead)
        return status;
    status.kind = failure.isEmpty() ? Status::Kind::Read : Status::Kind::Failing;
    status.reason = failure;
    status.cached = !failure.isEmpty() && source.read.has_value();
    return status;
}

QList<CalendarSources::Status> CalendarSources::statuses() const
{
    QList<Status> out;
    for (const std::unique_ptr<Source> &source : m_sources)
        out.append(statusOf(*source));
    return out;
}

QList<TrayStatus::SourceProblem> CalendarSources::problems() const
{
    QList<TrayStatus::SourceProblem> out;
    for (const Status &status : statuses()) {
        if (status.kind == Status::Kind::NeverRead)
            out.append({status.name, QString(), true});
        else if (status.kind == Status::Kind::Failing)
            out.append({status.name, status.reason});
    }
    return out;
}

void CalendarSources::noteStates()
{
    for (const std::unique_ptr<Source> &source : m_sources) {
        const Status status = statusOf(*source);
        if (status.kind == Status::Kind::NeverRead)
            continue;
        // Said once, and again when it changes: a reload every five minutes would otherwise
        // fill the log with the same line.
        const QString failure = status.kind == Status::Kind::Failing ? status.reason : QString();
        if (failure == source->noted)
            continue;
        if (!failure.isEmpty())
            m_log.writeLog(QStringLiteral("calendar %1: %2").arg(source->name, failure));
        else
            m_log.writeLog(QStringLiteral("calendar %1: read again").arg(source->name));
        source->noted = failure;
    }
}
