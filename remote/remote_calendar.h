#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

// A calendar read over the network: a subscription's .ics, or the calendars chosen on a
// CalDAV server. It keeps the last data it read on disk in the state folder, so that its
// alarms outlive the network and a restart, and it reads the server only for what changed.
class RemoteCalendar : public QObject
{
    Q_OBJECT
public:
    // What it last read, as the server sent it: one calendar text for a subscription, one a
    // calendar object for a CalDAV collection.
    struct Snapshot
    {
        QList<QByteArray> texts;
        QDateTime readAt; // when the server last gave or confirmed them; invalid: never read
        // Changes whenever texts change (also across restarts), so that a reader of the
        // texts can keep what it made of them while this stays the same.
        qint64 generation = 0;
    };
    struct State
    {
        enum class Kind
        {
            NeverRead, // neither the server nor the cache has given anything yet
            Read,      // the last refresh worked
            Failing    // the last refresh failed; the snapshot is the last good one, if any
        };
        Kind kind = Kind::NeverRead;
        QString failure; // why the last refresh failed, naming the source
        // When it failed on a certificate: that certificate's SHA-256 fingerprint.
        QString untrustedCertificate;
        friend bool operator==(const State &, const State &) = default;
    };

    using QObject::QObject;

    // How alarms and messages name it: the address as the user wrote it.
    virtual QString name() const = 0;
    virtual const Snapshot &snapshot() const = 0;
    virtual State state() const = 0;
    // Asks the server for what changed; returns at once, and refreshed() follows once the
    // exchange is over, whatever came of it. A refresh asked for while one is under way joins
    // it. forced is a user's Reload: it does not wait for the feed's own least interval
    // between reads, but does wait out a server's Retry-After.
    virtual void refresh(bool forced) = 0;

signals:
    void refreshed();
};
