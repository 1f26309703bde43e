#pragma once

#include "base/outcome.h"
#include "remote/remote_calendar.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// A remote calendar's last good data, kept on disk so that its alarms outlive the network and
// a restart: one file a source in the state folder's "remote-calendars" folder, named by a
// hash of the source's identity, replaced whole (QSaveFile) so that a crash mid-write leaves
// the old file. A file that is corrupt, truncated, from a newer program or another source's
// reads as nothing cached, with the reason; it is never half believed.
//
// What a source keeps in it besides the snapshot, for its next refresh:
// - etag, lastModified: the validators of a single resource (a subscription's .ics);
// - values: anything else of the source as a whole, by a key of its own choosing (a
//   subscription's "refresh-interval" in seconds; a CalDAV collection's "sync-token", "ctag");
// - textKeys: per text of the snapshot, at the same index, its own keys (a CalDAV object's
//   "href" and "etag"). Either empty, or exactly as many as snapshot.texts.
class RemoteCache
{
public:
    // How long a copy on disk may keep an older read time than the calendar's own when nothing
    // else changed: rewriting a large calendar every five minutes to note that the server
    // confirmed it is a cost the alarms gain nothing from.
    static constexpr qint64 kConfirmationKeptSecs = 3600;

    struct Data
    {
        RemoteCalendar::Snapshot snapshot;
        QByteArray etag;
        QByteArray lastModified;
        QMap<QByteArray, QByteArray> values;
        QList<QMap<QByteArray, QByteArray>> textKeys;
        friend bool operator==(const Data &a, const Data &b)
        {
            return a.snapshot.texts == b.snapshot.texts && a.snapshot.readAt == b.snapshot.readAt
                   && a.snapshot.generation == b.snapshot.generation && a.etag == b.etag
                   && a.lastModified == b.lastModified && a.values == b.values
                   && a.textKeys == b.textKeys;
        }
    };

    // identity tells one source from another: its address as the user wrote it, with the
    // sign-in name (two accounts on one server see different calendars). Never a password.
    RemoteCache(const QString &stateFolder, const QString &identity);

    // The file it reads and writes.
    const QString &path() const { return m_path; }

    // The data last written; std::nullopt when nothing was ever written (or it was removed); a
    // failure, with its reason, when a file is there but unusable (read it as nothing cached).
    Outcome<std::optional<Data>> read() const;
    Outcome<void> write(const Data &data) const;
    // Forgets the data (the source was removed from the settings); no file is success.
    Outcome<void> remove() const;

private:
    QString m_identity;
    QString m_path;
};

// A source's copy on disk as the source keeps it: read at its start, written at once when the
// data changed, and for a new read time alone only once the copy's own is an hour behind.
class RemoteCopy
{
public:
    RemoteCopy(const QString &stateFolder, const QString &identity);

    // The file's data; nothing when it was never written or cannot be used (see problem()).
    std::optional<RemoteCache::Data> load();
    // Writes data whatever the copy on disk holds.
    void write(const RemoteCache::Data &data);
    // Writes data when it differs from the copy on disk in more than its read time, or when
    // the copy's read time is RemoteCache::kConfirmationKeptSecs behind its own.
    void keep(const RemoteCache::Data &data);

    // Why the copy could not be read or written, the last time it was tried; empty when it
    // could.
    const QString &problem() const { return m_problem; }

private:
    RemoteCache m_cache;
    // What the file holds: as read, or as last written (or tried: a disk that refused a write
    // is not asked again at every refresh).
    std::optional<RemoteCache::Data> m_onDisk;
    QString m_problem;
};
