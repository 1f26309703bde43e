#pragma once

#include "app/mail_try.h"
#include "calendar/alarm_entry.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QNetworkInformation>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class ActivityLogger;
class AlertOpener;
class Clock;

// The alarms' mails on their way, one entry for each recipient, kept in brindlecap.outbox in
// the state folder. A mail goes into the file before its first try, so that a program killed
// during the conversation sends it again at its next start, with the same Message-ID and Date:
// at worst one duplicate, never a mail lost. A mail that failed for a reason that may pass
// (see MailDelivery::transient) stays and is tried again after 1, 2, 5, 10, 20 and 30
// minutes, then every 30 minutes; at once when the network comes back, shortly after the
// machine wakes, and at start. It is dropped a day after its alarm. A refusal that stays ends
// it at once. The mails go one at a time, in the order they came.
//
// The file is written whole and atomically after every change; one that cannot be read is
// set aside beside it (KeptFile::setAside), and a fresh one started.
class Outbox : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QString summary;   // the alarm's, the mail's text
        QDateTime alarmAt; // the alarm's moment: the mail is dropped a day after it
        QString recipient;
        QString messageId; // "<...@...>"
        QString date;      // the Date header, that of the first try
        int tries = 0;     // tries that ended
        QDateTime due;     // when the next try is
        QString reason;    // why the last try failed
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    // Sends one mail (an alert mail through the settings' server), done once when over.
    using Sender = std::function<void(const Entry &, std::function<void(MailDelivery)> done)>;

    // notes: where a mail whose outcome no window shows is announced (after a later try); may
    // be null.
    Outbox(QString path, const Clock &clock, ActivityLogger &log, Sender send,
           AlertOpener *notes = nullptr, QObject *parent = nullptr);

    // The minutes between a failed try and the next, in order; the last one repeats.
    static const QList<int> &retryMinutes();
    // How long after its alarm a mail still waiting is dropped.
    static constexpr qint64 kKeepSecs = 24 * 3600;
    // How long after a wake the waiting mails are tried, for the network to come up first.
    static constexpr int kAfterWakeMs = 15000;

    // Reads the file (the first time only), then tries every waiting mail: at start, and when
    // the settings changed.
    void start();
    // A fired alarm's mail to one of its addresses, kept on disk before its first try;
    // progress hears the end of each try. AlarmClock's MailSender.
    void add(const AlarmEntry &alarm, const QString &address, MailProgress progress = {});

    // Every waiting mail is due now.
    void tryAllNow();
    // The machine woke (or its clock was set): the waiting mails are tried a little later.
    void afterWake();
    // Where the platform tells of the network: coming back online tries the waiting mails.
    // Without a backend the timers alone go on.
    void followNetwork();
    void reachabilityChanged(QNetworkInformation::Reachability reachability);
    // The due timer's handler; tests call it too.
    void dueTickHandler();

    const QList<Entry> &entries() const { return m_entries; }
    qsizetype waiting() const { return m_entries.size(); }
    const QString &path() const { return m_path; }
    QTimer &dueTimer() { return m_dueTimer; }
    QTimer &wakeTimer() { return m_wakeTimer; }

signals:
    // A mail came in or left: the count waiting changed.
    void changed();

private:
    void load();
    void setAside(const QString &reason);
    void write();
    void sendNext();
    void dropStale();
    void onDone(const QString &messageId, const MailDelivery &delivery);
    // Ends an entry: its listener hears of it, or a note tells when no window did.
    void settle(const Entry &entry, const MailDelivery &delivery);
    void aimDueTimer();

    QString m_path;
    const Clock &m_clock;
    ActivityLogger &m_log;
    Sender m_send;
    AlertOpener *m_notes;
    bool m_loaded = false;
    bool m_sending = false;
    QString m_writeFault; // the last write's failure, said once
    QList<Entry> m_entries;
    QHash<QString, MailProgress> m_progress; // by Message-ID
    QTimer m_dueTimer;
    QTimer m_wakeTimer;
};
