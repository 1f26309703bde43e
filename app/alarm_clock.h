#pragma once

#include "app/mail_try.h"
#include "calendar/alarm_entry.h"
#include "notify/mail_delivery.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>

class AlertOpener;
class Clock;

// The two one-minute timers: the reload timer reloads the calendar on every fifth tick, the
// check timer checks for the alarms whose moment has come. A third, single-shot timer is aimed
// at the next alarm's moment, so that an alarm fires on time (the minute check alone would be
// up to a minute late) while the program sleeps between alarms.
//
// Every alarm a load kept fires exactly once, never before its moment: when the timer aimed
// at it runs out or, when that did not happen (a late tick, a suspended machine, a clock set
// forward, a reload racing the check), at the first check after it. The clock keeps a
// watermark, the moment up to which alarms have been handled; loads keep the alarms from the
// watermark on (see keepFrom()). What the checks handled in the last day does not fire again
// when the clock is set back past it. Of the occurrences of one repeating alarm that a check finds due, only the latest fires: a machine
// woken after days shows a daily reminder once, not once for every day it slept.
class AlarmClock : public QObject
{
    Q_OBJECT
public:
    // Hands an alarm's mail to one of its addresses on (to the outbox); progress is called at
    // the end of each try, the last time with final set.
    using MailSender =
        std::function<void(const AlarmEntry &, const QString &address, MailProgress progress)>;

    AlarmClock(const Clock &clock, MailSender sendMail, AlertOpener &alerts,
               std::function<void()> reloadCalendar, QObject *parent = nullptr);

    // The clock's counters. Wide, so that months of running never wrap them.
    struct Counters
    {
        qint64 reloadTick = 0;  // the place in the reload cycle of five ticks
        qint64 reloadCount = 0; // reloads the cycle asked for
        qint64 checkCount = 0;  // minute checks run
    };
    const Counters &counters() const { return m_counters; }

    // An alarm the user snoozed: it comes back once, as a window without mail, at dueAt.
    struct Snoozed
    {
        AlarmEntry entry;
        QDateTime dueAt;
        friend bool operator==(const Snoozed &, const Snoozed &) = default;
    };
    const QList<Snoozed> &snoozed() const { return m_snoozed; }
    // Those a previous run kept.
    void setSnoozed(QList<Snoozed> snoozed);
    void snooze(const AlarmEntry &entry, int minutes);
    // Drops the snoozed alarms whose event calendar no longer holds: a repeating event by
    // its series, any other by its summary and alarm moment.
    void keepSnoozedOf(const AlarmList &calendar);
    // The earliest original moment among the snoozed alarms, for a load that must still see
    // their events; invalid when none is snoozed.
    QDateTime earliestSnoozedAlarm() const;

    // One occurrence of one alarm, as every load of the calendar gives it: what tells an alarm
    // the checks handled from every other.
    struct Occurrence
    {
        Occurrence() = default;
        explicit Occurrence(const AlarmEntry &entry)
            : alarmTime(entry.alarmTime), seriesKey(entry.seriesKey), summary(entry.summary),
              member(entry.member), addresses(entry.addresses)
        {
        }
        LocalWallTime alarmTime;
        QString seriesKey;
        QString summary;
        QString member;
        QStringList addresses;
        friend bool operator==(const Occurrence &, const Occurrence &) = default;
        friend size_t qHash(const Occurrence &o, size_t seed = 0)
        {
            return qHashMulti(seed, o.alarmTime, o.seriesKey, o.summary, o.member, o.addresses);
        }
    };

    // What the clock has fired, kept where the next run finds it: a run killed at any moment
    // fires nothing twice after its restart, and fires what came due while it was not running.
    struct Record
    {
        // Every alarm before it was handled; invalid when nothing is known.
        QDateTime watermark;
        // The last moment the clock was seen running (its last check).
        QDateTime running;
        // What the checks handled in the last day, at most kRecordedOccurrences of the latest.
        QList<Occurrence> handled;
        friend bool operator==(const Record &, const Record &) = default;
    };
    static constexpr qsizetype kRecordedOccurrences = 2000;
    // How far back the alarms missed while the program was not running are still fired.
    static constexpr qint64 kMissedDays = 7;
    // Of more missed alarms than this whose events have begun, one window lists them all.
    static constexpr qsizetype kMissedWindows = 5;

    // Called with the record each time it changes, before any alarm it names is fired: it
    // must be on disk when it returns.
    void keepRecordWith(std::function<void(const Record &)> keep);
    // The record of the last run, before the first load: what it handled stays handled, and
    // the alarms that came due since its last check (up to kMissedDays back) fire once, as
    // missed, at the first check. An invalid watermark (the first start ever) owes none.
    void resumeFrom(const Record &record);
    // The earliest moment of the missed alarms still owed; invalid when none is.
    QDateTime missedFrom() const { return m_missedFrom; }

    // An alarm handed to the firing path.
    struct Firing
    {
        AlarmEntry entry;
        // For an alarm missed while the program was not running, what its window says in
        // place of the summary: "S :: Missed alarm, due Sat 09:00"; empty for any other.
        QString missedText;
        // A missed alarm whose event has begun sends no mail.
        bool mails = true;
    };

    // The alarms of the last load; replacing them marks the load (see keepFrom()).
    const AlarmList &alarms() const { return m_alarms; }
    // Those of them not handled yet.
    AlarmList alarmsToCome() const;
    void setAlarms(AlarmList alarms, const QDateTime &loadedAt);

    // Start-up's start of the clock; Save's restart.
    void start();
    void restart();

    // The tick handlers; the timers call them, tests may too. Both checks fire what is due;
    // only the minute's counts.
    void reloadTickHandler();
    void checkTickHandler();
    void dueTickHandler();
    // The machine resumed or the system clock was set: the timers, which count on a clock of
    // their own, no longer agree with the wall clock. Fires what is due by it now and aims the
    // due timer anew; nothing before the clock runs.
    void timeMayHaveJumped();

    // The earliest alarm moment a load must keep: the present while the clock is not running,
    // else the moment of the first load, then the end of the last checked minute; and, until
    // the first check after start-up has fired them, back to the missed alarms (missedFrom()).
    QDateTime keepFrom() const;

    QTimer &reloadTimer() { return m_reloadTimer; }
    QTimer &checkTimer() { return m_checkTimer; }
    // Aimed at the next alarm's moment while the clock runs; idle when nothing is ahead.
    QTimer &dueTimer() { return m_dueTimer; }

signals:
    // A check has handled everything due up to the present: what is still to come changed.
    void handled();
    // An alarm was snoozed, or a snoozed one came back or was dropped.
    void snoozedChanged();

public:
    // Alarms of past checks still waiting for their window, or for the outcome of a mail.
    qsizetype pendingFirings() const { return m_queue.size() + qsizetype(m_firings.size()); }

    // The window's notice while the mail is on its way: the line that says so.
    static QString sendingLine(const QStringList &addresses);

private:
    // Where the mail to one address of a fired alarm stands.
    struct RecipientDelivery
    {
        enum class State
        {
            Sending, // its first try has not ended
            Waiting, // a try failed for a reason that may pass; another follows
            Done,
        };
        QString address;
        State state = State::Sending;
        MailDelivery delivery = {};
    };
    // A fired alarm whose mails are not all over, and its window while it is open.
    struct Underway
    {
        AlarmEntry entry;
        QString lead; // what the window says before the mails' part: summary or missed text
        QList<RecipientDelivery> recipients;
        std::function<void(const QString &)> setText; // empty until open, and once closed
    };

    bool watermarkHolds(const QDateTime &now) const;
    // The earliest alarm moment still to fire, missed alarms aside.
    QDateTime handledFrom() const;
    void fireDue();
    void rememberHandled(const AlarmList &due, const QDateTime &now);
    // The missed alarms of a start-up, as they are queued.
    QList<Firing> missedFirings(const AlarmList &missed, const QDateTime &now) const;
    void keepRecord(const QDateTime &now);
    void aimDueTimer();
    void fireNext();
    void openWindow(const AlarmEntry &entry, const QString &text, quint64 firing = 0);
    bool onMailDone(quint64 firing, qsizetype recipient, const MailTry &result);
    static QString notice(const Underway &firing);

    Counters m_counters;
    AlarmList m_alarms;
    QList<Snoozed> m_snoozed;
    const Clock &m_clock;
    MailSender m_sendMail;
    AlertOpener &m_alerts;
    std::function<void()> m_reloadCalendar;
    QTimer m_reloadTimer;
    QTimer m_checkTimer;
    QTimer m_dueTimer;
    QDateTime m_watermark; // invalid until the first load
    // The alarms the checks handled lately, for a clock set back past them.
    QSet<Occurrence> m_handled;
    std::function<void(const Record &)> m_keepRecord;
    QDateTime m_missedFrom; // invalid once the missed alarms have fired, or when none are owed
    bool m_loaded = false;  // a load has given the alarms
    QList<Firing> m_queue;
    // The fired alarms whose mails are under way, by the order they fired in.
    std::map<quint64, Underway> m_firings;
    quint64 m_lastFiring = 0;
};
