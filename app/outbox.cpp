/*
 * Queues the alarms' mails in memory and in a JSON file, and hands them to the sender given at
 * construction. New mails, both timers, a network that is back and the start all lead to sendNext,
 * which drops outdated entries, then starts the first due one or, when none is due, aims the
 * timer. The answer reaches onDone, which sets a new due moment or removes the entry and calls
 * sendNext again, so the queue keeps itself going. While m_sending is set, further calls of
 * sendNext return at once. The file must be loaded before the first write, which would otherwise
 * replace its entries.
 */
#include "app/outbox.h"

#include "app/kept_file.h"
#include "notify/mail_date.h"
#include "platform/activity_logger.h"
#include "platform/alert_opener.h"
#include "platform/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>

namespace {

// load sets aside a file with another version; a missing or non-numeric one reads as 0 and is
// refused as well.
const int kFileVersion = 1;
// More than any number of alarms' mails a day could fill; a bigger file is no outbox.
const qint64 kLargestFile = 16 * 1024 * 1024;
// The timer is aimed anew at least this often, so that a wall clock set forward (or a machine
// that slept) does not leave a due mail waiting for a timer that counts on its own clock.
const qint64 kLongestAimMs = 60000;

QString stamp(const QDateTime &moment) { return moment.toString(Qt::ISODateWithMs); }

// Text in another form gives an invalid QDateTime, which fromJson refuses.
QDateTime fromStamp(const QString &text) { return QDateTime::fromString(text, Qt::ISODateWithMs); }

// What the file may hold in the fields that go into a mail's headers: anything else would
// let a changed file write headers of its own.
bool isMessageId(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^<[A-Za-z0-9._-]{1,128}@[A-Za-z0-9.-]{1,128}>$"));
    return form.match(text).hasMatch();
}

bool isMailDate(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                       "[+-][0-9]{4}$"));
    return form.match(text).hasMatch();
}

// Wider than a line break: a tab, a NUL or another control character counts as well.
bool hasLineBreak(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar ch) { return ch.category() == QChar::Other_Control; });
}

// The keys and the form of the moments must match what fromJson reads, or the next start sets the
// whole file aside.
QJsonObject toJson(const Outbox::Entry &e)
{
    return QJsonObject{
        {QStringLiteral("summary"), e.summary},     {QStringLiteral("alarm"), stamp(e.alarmAt)},
        {QStringLiteral("recipient"), e.recipient}, {QStringLiteral("messageId"), e.messageId},
        {QStringLiteral("date"), e.date},           {QStringLiteral("tries"), e.tries},
        {QStringLiteral("due"), stamp(e.due)},      {QStringLiteral("reason"), e.reason},
    };
}

// An entry as the file has it, or the reason it is not one.
std::optional<Outbox::Entry> fromJson(const QJsonValue &value, QString &why)
{
    // A value that is no object gives an empty one here, so the fields can be read first and the
    // checks made together below.
    const QJsonObject o = value.toObject();
    Outbox::Entry e;
    e.summary = o.value(QStringLiteral("summary")).toString();
    e.alarmAt = fromStamp(o.value(QStringLiteral("alarm")).toString());
    e.recipient = o.value(QStringLiteral("recipient")).toString();
    e.messageId = o.value(QStringLiteral("messageId")).toString();
    e.date = o.value(QStringLiteral("date")).toString();
    const QJsonValue tries = o.value(QStringLiteral("tries"));
    // A string or a fraction such as 2.5 becomes -1, which the range check below refuses.
    e.tries = tries.toInt(-1);
    e.due = fromStamp(o.value(QStringLiteral("due")).toString());
    e.reason = o.value(QStringLiteral("reason")).toString();
    if (!value.isObject())
        why = QStringLiteral("an entry is not an object");
    else if (!e.alarmAt.isValid() || !e.due.isValid())
        why = QStringLiteral("an entry has no valid moments");
    else if (e.recipient.isEmpty() || hasLineBreak(e.recipient))
        why = QStringLiteral("an entry has no valid recipient");
    else if (!isMessageId(e.messageId) || !isMailDate(e.date))
        why = QStringLiteral("an entry has no valid Message-ID or Date");
    else if (!tries.isDouble() || e.tries < 0 || e.tries > 100000)
        why = QStringLiteral("an entry has no valid count of tries");
    else
        return e;
    return std::nullopt;
}

QString alertText(const Outbox::Entry &e, const MailDelivery &delivery)
{
    return delivery.sent ? e.summary + QStringLiteral(" :: Alert Sent To: ") + e.recipient
                         : e.summary + QStringLiteral(" :: Alert NOT Sent To: ") + e.recipient
                               + QStringLiteral(" (") + delivery.reason + u')';
}

} // namespace

Outbox::Outbox(QString path, const Clock &clock, ActivityLogger &log, Sender send,
               AlertOpener *notes, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_clock(clock), m_log(log), m_send(std::move(send)),
      m_notes(notes)
{
    m_dueTimer.setSingleShot(true);
    m_dueTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_dueTimer, &QTimer::timeout, this, &Outbox::dueTickHandler);
    m_wakeTimer.setSingleShot(true);
    m_wakeTimer.setInterval(kAfterWakeMs);
    connect(&m_wakeTimer, &QTimer::timeout, this, &Outbox::tryAllNow);
}

// The list must not be empty: onDone takes its size less one as the highest index.
const QList<int> &Outbox::retryMinutes()
{
    static const QList<int> minutes{1, 2, 5, 10, 20, 30};
    return minutes;
}

void Outbox::start()
{
    load();
    tryAllNow();
}

void Outbox::load()
{
    if (m_loaded)
        return;
    // Set before reading, so that a failed read counts as the one read too and no later call can
    // bring the same entries in twice.
    m_loaded = true;
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Kept where it is: a file that cannot be opened now may open at the next start.
        m_log.writeLog(QStringLiteral("the outbox could not be read: ") + file.errorString());
        return;
    }
    // Checked before readAll, which would take the whole file into memory. The file is closed
    // first because some platforms do not move an open one.
    if (file.size() > kLargestFile) {
        file.close();
        return setAside(QStringLiteral("the file is too large"));
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError)
        return setAside(error.errorString());
    const QJsonObject top = doc.object();
    if (!doc.isObject() || top.value(QStringLiteral("version")).toInt() != kFileVersion
        || !top.value(QStringLiteral("mails")).isArray())
        return setAside(QStringLiteral("not an outbox of this program"));
    // Entries gather in a list of their own, so one bad entry refuses the whole file and leaves
    // m_entries untouched.
    QList<Entry> read;
    for (const QJsonValue &value : top.value(QStringLiteral("mails")).toArray()) {
        QString why;
        const std::optional<Entry> entry = fromJson(value, why);
        if (!entry)
            return setAside(why);
        read.append(*entry);
    }
    m_entries = read + m_entries;
    if (!m_entries.isEmpty())
        emit changed();
}

void Outbox::setAside(const QString &reason)
{
    // Kept for a look at it, as the program's other files are; the fresh one replaces it
    // even where it could not be moved.
    m_log.writeLog(QStringLiteral("the outbox could not be read (")
                   + ActivityLogger::oneLine(reason) + QStringLiteral("), a fresh one started"));
    KeptFile::setAside(m_path, m_clock.now(), m_log);
    write();
}

void Outbox::write()
{
    QJsonArray mails;
    for (const Entry &e : std::as_const(m_entries))
        mails.append(toJson(e));
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("version"), kFileVersion},
                                                       {QStringLiteral("mails"), mails}})
                                 .toJson(QJsonDocument::Indented);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    // With the fallback, a folder that allows no temporary file would have the outbox overwritten
    // in place, and a kill midway would leave half of it. Now open fails instead and the old file
    // stays.
    file.setDirectWriteFallback(false);
    QString fault;
    // commit is reached only after every byte was taken; without it QSaveFile throws the temporary
    // file away and the former outbox remains.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fault = file.errorString();
    // Said once until it changes: the mails go out all the same, only a kill would lose them.
    if (!fault.isEmpty() && fault != m_writeFault)
        m_log.writeLog(QStringLiteral("the outbox could not be written: ") + fault);
    // Empty after a good write, so the same failure is logged again if it returns later.
    m_writeFault = fault;
}

void Outbox::add(const AlarmEntry &alarm, const QString &address, MailProgress progress)
{
    // A mail may be added before start has run; the write below would then replace mails kept from
    // an earlier run.
    load();
    const QDateTime now = m_clock.now();
    Entry entry;
    entry.summary = alarm.summary;
    entry.alarmAt = alarm.alarmTime.toDateTime();
    // An invalid moment would be refused by fromJson at the next start, and the other entries of
    // the file with it.
    if (!entry.alarmAt.isValid())
        entry.alarmAt = now;
    entry.recipient = address;
    // Also the key that ties the entry to its listener in m_progress and to the sender's answer in
    // onDone.
    entry.messageId =
        u'<' + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@brindlecap>");
    entry.date = mailDate(now);
    entry.due = now;
    m_entries.append(entry);
    if (progress)
        m_progress.insert(entry.messageId, std::move(progress));
    // On disk before the first try: a program killed during it sends it at its next start.
    write();
    emit changed();
    sendNext();
}

// Moves due moments only forward: at 10:05 a mail due at 10:20 becomes due at 10:05, while one due
// at 10:01 keeps its moment. The count of tries stays, so the waits after further failures go on
// growing. The new moments are not written here, and start makes all mails due anyway.
void Outbox::tryAllNow()
{
    const QDateTime now = m_clock.now();
    for (Entry &e : m_entries)
        e.due = std::min(e.due, now);
    sendNext();
}

// A second wake within the delay starts the wait over.
void Outbox::afterWake() { m_wakeTimer.start(); }

void Outbox::followNetwork()
{
    // instance() is null until a backend is loaded, so this check has to come first.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            &Outbox::reachabilityChanged);
}

// Site counts too, since a mail server may stand in the same private network. The other states
// leave the due moments as they are.
void Outbox::reachabilityChanged(QNetworkInformation::Reachability reachability)
{
    if (reachability == QNetworkInformation::Reachability::Online
        || reachability == QNetworkInformation::Reachability::Site)
        tryAllNow();
}

void Outbox::dueTickHandler() { sendNext(); }

void Outbox::dropStale()
{
    const QDateTime now = m_clock.now();
    QList<Entry> stale;
    // takeAt moves the next entry into place i, so i grows only when an entry stays. An alarm of
    // 09:00 is stale from 09:00 the next day, the limit itself included.
    for (qsizetype i = 0; i < m_entries.size();) {
        if (m_entries[i].alarmAt.secsTo(now) >= kKeepSecs)
            stale.append(m_entries.takeAt(i));
        else
            ++i;
    }
    if (stale.isEmpty())
        return;
    // The entries are gone from the list and the file before any listener is called from settle.
    write();
    emit changed();
    for (const Entry &e : std::as_const(stale)) {
        const QString reason =
            e.reason.isEmpty() ? QStringLiteral("not tried within a day of its alarm") : e.reason;
        m_log.writeLog(QStringLiteral("alert email to: ") + ActivityLogger::oneLine(e.recipient)
                       + QStringLiteral(" dropped after %1 tries: ").arg(e.tries)
                       + ActivityLogger::oneLine(reason));
        settle(e, MailDelivery{false, reason});
    }
}

void Outbox::sendNext()
{
    if (m_sending)
        return;
    dropStale();
    const QDateTime now = m_clock.now();
    // Takes the first due entry in list order, not the one due longest, which keeps the order of
    // arrival among due mails.
    const auto next = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                   [&now](const Entry &e) { return e.due <= now; });
    if (next == m_entries.cend()) {
        aimDueTimer();
        return;
    }
    m_dueTimer.stop();
    // Set before the call: a sender that answers at once runs onDone inside it, and setting the
    // flag afterwards would leave the queue standing.
    m_sending = true;
    // The list can change while the mail is under way, so the answer finds its entry by this copy
    // and not by the iterator.
    const QString messageId = next->messageId;
    // The answer may come after the outbox is destroyed; it is then ignored.
    QPointer<Outbox> self(this);
    m_send(*next, [self, messageId](const MailDelivery &delivery) {
        if (self)
            self->onDone(messageId, delivery);
    });
}

void Outbox::onDone(const QString &messageId, const MailDelivery &delivery)
{
    m_sending = false;
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&messageId](const Entry &e) { return e.messageId == messageId; });
    if (it == m_entries.end()) {
        // The queue must go on even when the answered entry is no longer there.
        sendNext();
        return;
    }
    ++it->tries;
    if (!delivery.sent && delivery.transient) {
        // Stays, for its next try; what the window shows says so.
        const QList<int> &minutes = retryMinutes();
        // tries already counts this try: 1 gives index 0 and 1 minute, 4 gives index 3 and 10
        // minutes, 9 is held at index 5 and 30 minutes. The wait runs from the end of the try.
        const int wait = minutes.at(std::min<qsizetype>(it->tries, minutes.size()) - 1);
        it->due = m_clock.now().addSecs(qint64(wait) * 60);
        it->reason = delivery.reason;
        const Entry entry = *it;
        write();
        // value leaves the listener in place for the next try, where settle takes it out. What it
        // returns matters only at the end of the mail.
        if (const MailProgress progress = m_progress.value(messageId))
            progress(MailTry(delivery, false, entry.tries));
        sendNext();
        return;
    }
    // Copied because erase ends the iterator, while the log and settle still need the entry.
    const Entry entry = *it;
    m_entries.erase(it);
    write();
    emit changed();
    // The mailer said how the try went; a refusal after earlier tries also ends the mail here.
    if (!delivery.sent && entry.tries > 1)
        m_log.writeLog(QStringLiteral("alert email to: ") + ActivityLogger::oneLine(entry.recipient)
                       + QStringLiteral(" dropped after %1 tries: ").arg(entry.tries)
                       + ActivityLogger::oneLine(delivery.reason));
    settle(entry, delivery);
    sendNext();
}

void Outbox::settle(const Entry &entry, const MailDelivery &delivery)
{
    // Listeners are not kept in the file, so a mail read from it has none and counts as not shown.
    // A mail that ends at its first try gets no note either way.
    const MailProgress progress = m_progress.take(entry.messageId);
    const bool shown = progress && progress(MailTry(delivery, true, entry.tries));
    // An outcome that came late, with no window left to show it.
    if (!shown && entry.tries > 1 && m_notes)
        m_notes->showNote(entry.summary, alertText(entry, delivery));
}

void Outbox::aimDueTimer()
{
    m_dueTimer.stop();
    if (m_entries.isEmpty())
        return;
    QDateTime earliest;
    for (const Entry &e : std::as_const(m_entries)) {
        if (!earliest.isValid() || e.due < earliest)
            earliest = e.due;
    }
    // A mail due in 10 minutes gets a timer of 60 seconds; its tick finds nothing due and aims
    // again, until the rest is shorter than that. An overdue moment gives 0, and the upper limit
    // keeps the value within an int.
    const qint64 waitMs = std::clamp(m_clock.now().msecsTo(earliest), qint64(0), kLongestAimMs);
    m_dueTimer.start(int(waitMs));
}
