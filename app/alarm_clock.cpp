#include "app/alarm_clock.h"

#include "app/tray_status.h"
#include "platform/alert_opener.h"
#include "platform/clock.h"

#include <QHash>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <optional>

namespace {

const int kMinuteMs = 60000;
// The timer aimed at the next alarm is aimed anew at every minute check anyway; a far alarm
// needs no longer wait than that.
const qint64 kLongestAimMs = 2 * kMinuteMs;
// What a snoozed alarm's window says when it comes back; its mail went the first time.
const QString kReminderAgain = QStringLiteral(" :: Reminder again (snoozed)");
// As created, the reload timer ticks a little slower than a minute, so that a program that
// never starts its clock still reloads now and then.
const int kCreationIntervalMs = 65001;
// How long a handled alarm is remembered: a clock set back by up to this much does not fire
// it again when it comes round to its moment.
const qint64 kHandledMemorySecs = 24 * 3600;
// A missed alarm's window says so, and when it was due.
const QString kMissed = QStringLiteral(" :: Missed alarm, due ");
// The most missed alarms one listing window names; it counts the rest.
const qsizetype kMostListed = 20;

QDateTime startOfMinute(const QDateTime &moment)
{
    const QTime t = moment.time();
    return moment.addMSecs(-(t.second() * 1000 + t.msec()));
}

// Alarm moments are whole seconds: one is due once the present has reached its second.
QDateTime startOfNextSecond(const QDateTime &moment)
{
    return moment.addMSecs(-moment.time().msec()).addSecs(1);
}

// The due alarms as they fire: every occurrence of a repeating alarm but its latest (the last
// one in the list among equal moments) is dropped; the rest keep their list order.
AlarmList latestOfEachSeries(const AlarmList &due)
{
    QHash<QString, qsizetype> latest;
    for (qsizetype i = 0; i < due.size(); ++i) {
        const QString &key = due[i].seriesKey;
        if (key.isEmpty())
            continue;
        const auto found = latest.constFind(key);
        if (found == latest.cend() || due[i].alarmTime >= due[*found].alarmTime)
            latest.insert(key, i);
    }
    AlarmList firing;
    for (qsizetype i = 0; i < due.size(); ++i) {
        if (due[i].seriesKey.isEmpty() || latest.value(due[i].seriesKey) == i)
            firing.append(due[i]);
    }
    return firing;
}

} // namespace

AlarmClock::AlarmClock(const Clock &clock, MailSender sendMail, AlertOpener &alerts,
                       std::function<void()> reloadCalendar, QObject *parent)
    : QObject(parent), m_clock(clock), m_sendMail(std::move(sendMail)), m_alerts(alerts),
      m_reloadCalendar(std::move(reloadCalendar))
{
    m_reloadTimer.setTimerType(Qt::PreciseTimer);
    m_checkTimer.setTimerType(Qt::PreciseTimer);
    m_dueTimer.setTimerType(Qt::PreciseTimer);
    m_dueTimer.setSingleShot(true);
    connect(&m_dueTimer, &QTimer::timeout, this, &AlarmClock::dueTickHandler);
    connect(&m_reloadTimer, &QTimer::timeout, this, &AlarmClock::reloadTickHandler);
    connect(&m_checkTimer, &QTimer::timeout, this, &AlarmClock::checkTickHandler);
    m_reloadTimer.setInterval(kCreationIntervalMs);
    m_reloadTimer.start();
}

void AlarmClock::start()
{
    m_reloadTimer.setInterval(kMinuteMs);
    m_counters.reloadTick = 1;
    m_reloadTimer.start();
    m_checkTimer.setInterval(kMinuteMs);
    m_checkTimer.start();
    // The start is the first moment the program is known to run: a run killed before its
    // first check still tells the next what it missed.
    keepRecord(m_clock.now());
    aimDueTimer();
}

void AlarmClock::restart()
{
    // Stopping and starting again makes each timer count its minute from now.
    m_reloadTimer.stop();
    m_reloadTimer.setInterval(kMinuteMs);
    m_reloadTimer.start();
    m_checkTimer.stop();
    m_checkTimer.setInterval(kMinuteMs);
    m_checkTimer.start();
    aimDueTimer();
}

void AlarmClock::reloadTickHandler()
{
    if (m_counters.reloadTick == 5) {
        ++m_counters.reloadCount;
        m_counters.reloadTick = 1;
        if (m_reloadCalendar)
            m_reloadCalendar();
    } else {
        ++m_counters.reloadTick;
    }
}

bool AlarmClock::watermarkHolds(const QDateTime &now) const
{
    // Until the minute check runs nothing is handled, so nothing before the present is owed;
    // and a watermark far ahead of the present means the system clock was set back.
    return m_watermark.isValid() && m_checkTimer.isActive() && m_watermark <= now.addSecs(60);
}

QDateTime AlarmClock::handledFrom() const
{
    const QDateTime now = m_clock.now();
    return watermarkHolds(now) ? m_watermark : now;
}

QDateTime AlarmClock::keepFrom() const
{
    const QDateTime from = handledFrom();
    return m_missedFrom.isValid() && m_missedFrom < from ? m_missedFrom : from;
}

void AlarmClock::keepRecordWith(std::function<void(const Record &)> keep)
{
    m_keepRecord = std::move(keep);
}

void AlarmClock::resumeFrom(const Record &record)
{
    const QDateTime now = m_clock.now();
    const LocalWallTime forgetBefore = LocalWallTime::of(now.addSecs(-kHandledMemorySecs));
    for (const Occurrence &handled : record.handled) {
        if (handled.alarmTime >= forgetBefore)
            m_handled.insert(handled);
    }
    // Nothing is owed from before what the last run knew, nor from further back than a week:
    // a reminder that old has lost its use.
    QDateTime from = record.watermark.isValid() ? record.watermark : record.running;
    const QDateTime earliest = now.addDays(-kMissedDays);
    if (from.isValid() && from < earliest)
        from = earliest;
    m_missedFrom = from.isValid() && from < now ? from : QDateTime();
}

AlarmList AlarmClock::alarmsToCome() const
{
    const LocalWallTime from = LocalWallTime::of(handledFrom());
    // Only an alarm no later than the latest handled can be one of them: the others need no
    // look-up, which would make an occurrence of each of a large calendar's alarms.
    std::optional<LocalWallTime> latestHandled;
    for (const Occurrence &handled : m_handled) {
        if (!latestHandled || handled.alarmTime > *latestHandled)
            latestHandled = handled.alarmTime;
    }
    const auto toCome = [&](const AlarmEntry &entry) {
        return entry.alarmTime >= from
               && !(latestHandled && entry.alarmTime <= *latestHandled
                    && m_handled.contains(Occurrence(entry)));
    };
    // Almost always every alarm is to come: the load kept none from before the clock's
    // watermark. Then the list is the clock's own, shared, not copied.
    const auto first = std::find_if_not(m_alarms.cbegin(), m_alarms.cend(), toCome);
    if (first == m_alarms.cend())
        return m_alarms;
    AlarmList out = m_alarms.first(first - m_alarms.cbegin());
    for (auto it = first + 1; it != m_alarms.cend(); ++it) {
        if (toCome(*it))
            out.append(*it);
    }
    return out;
}

void AlarmClock::setAlarms(AlarmList alarms, const QDateTime &loadedAt)
{
    m_alarms = std::move(alarms);
    m_loaded = true;
    // The first load sets the watermark.
    if (!watermarkHolds(loadedAt))
        m_watermark = loadedAt;
    aimDueTimer();
}

void AlarmClock::checkTickHandler()
{
    ++m_counters.checkCount;
    fireDue();
}

void AlarmClock::dueTickHandler() { fireDue(); }

void AlarmClock::timeMayHaveJumped()
{
    if (m_checkTimer.isActive())
        fireDue();
}

void AlarmClock::fireDue()
{
    // Everything from the watermark up to the present second is due now: the alarm the timer
    // was aimed at, and any whose moment passed without a check. A check that finds no
    // watermark to go on starts from the present minute; what it handled before a clock set
    // back stays handled all the same (see rememberHandled()).
    const QDateTime now = m_clock.now();
    const QDateTime handledUntil = startOfNextSecond(now);
    if (!watermarkHolds(now))
        m_watermark = startOfMinute(now);
    const LocalWallTime from = LocalWallTime::of(m_watermark);
    const LocalWallTime until = LocalWallTime::of(handledUntil);

    // The due entries are copied out at once, so a reload that replaces the list while a
    // mail is under way changes nothing about this check.
    // The first check after a load of start-up also fires what came due while the program was
    // not running, from where the last run's record ends up to the first load.
    const bool missedOwed = m_missedFrom.isValid() && m_loaded;
    const LocalWallTime missedFrom = LocalWallTime::of(m_missedFrom);
    AlarmList due;
    AlarmList missed;
    // The moments first: they rule out almost every alarm of a large calendar at the cost of a
    // comparison, where the handled look-up makes and hashes an occurrence, every minute.
    for (const AlarmEntry &entry : std::as_const(m_alarms)) {
        const bool isDue = entry.alarmTime >= from && entry.alarmTime < until;
        const bool isMissed =
            !isDue && missedOwed && entry.alarmTime >= missedFrom && entry.alarmTime < from;
        if ((!isDue && !isMissed) || m_handled.contains(Occurrence(entry)))
            continue;
        (isDue ? due : missed).append(entry);
    }
    if (missedOwed)
        m_missedFrom = QDateTime();
    rememberHandled(missed + due, now);
    m_watermark = handledUntil;
    // On disk before anything fires: a run killed from here on does not fire these again.
    keepRecord(now);
    m_queue.append(missedFirings(latestOfEachSeries(missed), now));
    for (const AlarmEntry &entry : latestOfEachSeries(due))
        m_queue.append(Firing{entry, QString(), true});

    // Snoozed alarms are due by the clock's present, whatever the watermark says: they were
    // set for a moment from now, not read from the calendar.
    QList<Snoozed> back;
    for (qsizetype i = 0; i < m_snoozed.size();) {
        if (m_snoozed[i].dueAt <= now)
            back.append(m_snoozed.takeAt(i));
        else
            ++i;
    }
    aimDueTimer();
    emit handled();
    if (!back.isEmpty())
        emit snoozedChanged();
    for (const Snoozed &s : std::as_const(back))
        openWindow(s.entry, s.entry.summary + kReminderAgain);
    fireNext();
}

void AlarmClock::rememberHandled(const AlarmList &due, const QDateTime &now)
{
    // The watermark alone cannot tell, once the clock is set back further than a minute, an
    // alarm fired at the clock's earlier reading from one the load skipped because that reading
    // was ahead: the first must not fire again, the second must fire.
    const LocalWallTime forgetBefore = LocalWallTime::of(now.addSecs(-kHandledMemorySecs));
    m_handled.removeIf(
        [forgetBefore](const Occurrence &handled) { return handled.alarmTime < forgetBefore; });
    for (const AlarmEntry &entry : due)
        m_handled.insert(Occurrence(entry));
}

void AlarmClock::keepRecord(const QDateTime &now)
{
    if (!m_keepRecord)
        return;
    Record record;
    // Missed alarms still owed (no load yet) stay owed to the next run.
    record.watermark = m_missedFrom.isValid() ? m_missedFrom : m_watermark;
    record.running = now;
    record.handled = m_handled.values();
    // The latest are the ones a clock set back comes round to first.
    std::sort(record.handled.begin(), record.handled.end(),
              [](const Occurrence &a, const Occurrence &b) { return b.alarmTime < a.alarmTime; });
    if (record.handled.size() > kRecordedOccurrences)
        record.handled.resize(kRecordedOccurrences);
    m_keepRecord(record);
}

QList<AlarmClock::Firing> AlarmClock::missedFirings(const AlarmList &missed,
                                                    const QDateTime &now) const
{
    const QLocale locale;
    const auto dueAt = [&](const AlarmEntry &entry) {
        return TrayStatus::whenPast(entry.alarmTime.toDateTime(), now, locale);
    };
    const auto missedText = [&](const AlarmEntry &entry) {
        return entry.summary + kMissed + dueAt(entry);
    };
    // An event still ahead is worth its own window and its mails; of those begun already, a
    // long absence lists them in one window rather than cover the screen.
    AlarmList begun;
    for (const AlarmEntry &entry : missed) {
        const LocalWallTime start = entry.eventTime.isNull() ? entry.alarmTime : entry.eventTime;
        if (start.toDateTime() <= now)
            begun.append(entry);
    }
    const bool listed = begun.size() > kMissedWindows;
    QList<Firing> firings;
    for (const AlarmEntry &entry : missed) {
        const bool hasBegun = begun.contains(entry);
        if (!hasBegun || !listed)
            firings.append(Firing{entry, missedText(entry), !hasBegun});
    }
    if (listed) {
        AlarmEntry listing;
        listing.summary = QStringLiteral("Missed alarms");
        QString text = QStringLiteral("%1 missed alarms").arg(begun.size());
        for (qsizetype i = 0; i < begun.size() && i < kMostListed; ++i)
            text += QStringLiteral(" :: ") + begun[i].summary + QStringLiteral(", due ")
                    + dueAt(begun[i]);
        if (begun.size() > kMostListed)
            text += QStringLiteral(" :: and %1 more").arg(begun.size() - kMostListed);
        firings.append(Firing{listing, text, false});
    }
    return firings;
}

void AlarmClock::aimDueTimer()
{
    m_dueTimer.stop();
    // Nothing fires before the minute check runs.
    if (!m_checkTimer.isActive())
        return;
    // Missed alarms are due the moment a load has given them: the user is told at once.
    if (m_missedFrom.isValid() && m_loaded) {
        m_dueTimer.start(0);
        return;
    }
    const QDateTime now = m_clock.now();
    const LocalWallTime from = LocalWallTime::of(handledFrom());
    const AlarmEntry *next = nullptr;
    for (const AlarmEntry &entry : std::as_const(m_alarms)) {
        if (entry.alarmTime >= from && (!next || entry.alarmTime < next->alarmTime)
            && !m_handled.contains(Occurrence(entry)))
            next = &entry;
    }
    QDateTime moment = next ? next->alarmTime.toDateTime() : QDateTime();
    for (const Snoozed &s : std::as_const(m_snoozed)) {
        if (!moment.isValid() || s.dueAt < moment)
            moment = s.dueAt;
    }
    if (!moment.isValid())
        return;
    // A timer never runs out early, but the wall clock may have moved against it; the check
    // it runs fires nothing before its moment and aims again.
    const qint64 waitMs = std::clamp(now.msecsTo(moment), qint64(0), kLongestAimMs);
    m_dueTimer.start(int(waitMs));
}

void AlarmClock::fireNext()
{
    // In list order, each window at its alarm's moment: the mails go to the outbox, and the
    // window says it is sending them until the outcome is known. A missed alarm's window leads
    // with what it missed.
    while (!m_queue.isEmpty()) {
        const Firing next = m_queue.takeFirst();
        const AlarmEntry &entry = next.entry;
        const QString lead = next.missedText.isEmpty() ? entry.summary : next.missedText;
        if (!next.mails) {
            openWindow(entry, lead);
            continue;
        }
        if (entry.addresses.isEmpty()) {
            openWindow(entry, lead + QStringLiteral(" :: No E-Mail Alert Specified"));
            continue;
        }
        const quint64 id = ++m_lastFiring;
        Underway &firing = m_firings[id];
        firing.entry = entry;
        firing.lead = lead;
        for (const QString &address : entry.addresses)
            firing.recipients.append(RecipientDelivery{address});
        openWindow(entry, notice(firing), id);
        // A sender may answer before it returns, and the firing may be over then.
        QPointer<AlarmClock> self(this);
        for (qsizetype i = 0; i < entry.addresses.size(); ++i) {
            m_sendMail(entry, entry.addresses.at(i), [self, id, i](const MailTry &result) {
                return self && self->onMailDone(id, i, result);
            });
        }
    }
}

void AlarmClock::openWindow(const AlarmEntry &entry, const QString &text, quint64 firing)
{
    AlertRequest request;
    request.text = text;
    request.summary = entry.summary;
    const QDateTime eventTime =
        (entry.eventTime.isNull() ? entry.alarmTime : entry.eventTime).toDateTime();
    if (eventTime.isValid())
        request.eventTime = eventTime;
    request.snoozable = true;
    QPointer<AlarmClock> self(this);
    request.onSnooze = [self, entry](int minutes) {
        if (self)
            self->snooze(entry, minutes);
    };
    if (firing != 0) {
        request.onUpdatable = [self, firing](std::function<void(const QString &)> setText) {
            if (!self)
                return;
            if (const auto it = self->m_firings.find(firing); it != self->m_firings.end())
                it->second.setText = std::move(setText);
        };
        request.onClosed = [self, firing] {
            if (!self)
                return;
            if (const auto it = self->m_firings.find(firing); it != self->m_firings.end())
                it->second.setText = {};
        };
    }
    m_alerts.openAlert(request);
}

void AlarmClock::snooze(const AlarmEntry &entry, int minutes)
{
    m_snoozed.append(Snoozed{entry, m_clock.now().addSecs(qint64(minutes) * 60)});
    aimDueTimer();
    emit snoozedChanged();
}

void AlarmClock::setSnoozed(QList<Snoozed> snoozed)
{
    m_snoozed = std::move(snoozed);
    aimDueTimer();
}

void AlarmClock::keepSnoozedOf(const AlarmList &calendar)
{
    const auto inCalendar = [&calendar](const AlarmEntry &e) {
        for (const AlarmEntry &a : calendar) {
            if (!e.seriesKey.isEmpty()
                    ? a.seriesKey == e.seriesKey
                    : a.summary == e.summary && a.alarmTime == e.alarmTime && a.member == e.member)
                return true;
        }
        return false;
    };
    const qsizetype before = m_snoozed.size();
    m_snoozed.removeIf([&](const Snoozed &s) { return !inCalendar(s.entry); });
    if (m_snoozed.size() != before) {
        aimDueTimer();
        emit snoozedChanged();
    }
}

QDateTime AlarmClock::earliestSnoozedAlarm() const
{
    QDateTime earliest;
    for (const Snoozed &s : m_snoozed) {
        const QDateTime moment = s.entry.alarmTime.toDateTime();
        if (moment.isValid() && (!earliest.isValid() || moment < earliest))
            earliest = moment;
    }
    return earliest;
}

QString AlarmClock::sendingLine(const QStringList &addresses)
{
    return QStringLiteral("Sending the alert mail to ") + addresses.join(QStringLiteral(", "))
           + QStringLiteral("...");
}

QString AlarmClock::notice(const Underway &firing)
{
    // The addresses reached, then each one missed with its reason: once every mail is over,
    // the texts the program has always shown (for a single address too). Until then a line of
    // its own names the mails still on their way, and one those waiting for another try.
    QStringList sent;
    QString missed;
    QStringList sending;
    QStringList waiting;
    for (const RecipientDelivery &recipient : firing.recipients) {
        if (recipient.state == RecipientDelivery::State::Sending) {
            sending.append(recipient.address);
            continue;
        }
        if (recipient.delivery.sent) {
            sent.append(recipient.address);
            continue;
        }
        missed += QStringLiteral(" :: Alert NOT Sent To: ") + recipient.address
                  + QStringLiteral(" (") + recipient.delivery.reason + u')';
        if (recipient.state == RecipientDelivery::State::Waiting)
            waiting.append(recipient.address);
    }
    QString text = firing.lead;
    if (!sent.isEmpty())
        text += QStringLiteral(" :: Alert Sent To: ") + sent.join(QStringLiteral(", "));
    text += missed;
    if (!sending.isEmpty())
        text += u'\n' + sendingLine(sending);
    if (!waiting.isEmpty())
        text += QStringLiteral("\nThe alert mail to ") + waiting.join(QStringLiteral(", "))
                + QStringLiteral(" waits in the outbox and is tried again.");
    return text;
}

bool AlarmClock::onMailDone(quint64 firing, qsizetype recipient, const MailTry &result)
{
    const auto it = m_firings.find(firing);
    if (it == m_firings.end() || recipient >= it->second.recipients.size())
        return false;
    Underway &f = it->second;
    RecipientDelivery &r = f.recipients[recipient];
    r.delivery = result.delivery;
    r.state = result.final ? RecipientDelivery::State::Done : RecipientDelivery::State::Waiting;
    const bool shown = static_cast<bool>(f.setText);
    if (shown)
        f.setText(notice(f));
    const bool over = std::all_of(f.recipients.cbegin(), f.recipients.cend(), [](const auto &d) {
        return d.state == RecipientDelivery::State::Done;
    });
    if (over)
        m_firings.erase(it);
    return shown;
}
