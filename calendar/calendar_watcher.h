#pragma once

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

// Tells when the calendar file has changed on disk, once for a burst of writes. It watches the
// file and its folder, so that a save that writes a new file and renames it over the old one is
// seen as well as a write in place, and a file that is deleted, or that does not exist yet,
// is seen when it comes (back). Changes to other files in the folder are no change.
class CalendarWatcher : public QObject
{
    Q_OBJECT
public:
    struct Timing
    {
        // A burst ends when the file has been quiet this long...
        std::chrono::milliseconds quiet{500};
        // ...or when it began this long ago, so that a file written without pause is still
        // reported.
        std::chrono::milliseconds longest{1500};
    };

    explicit CalendarWatcher(QObject *parent = nullptr);
    explicit CalendarWatcher(Timing timing, QObject *parent = nullptr);

    // Watches path from now on, and no longer the file before; a change of the old file that
    // had not been reported yet is dropped. An empty path watches nothing.
    void setPath(const QString &path);
    QString path() const { return m_path; }

    // A change has been seen and not reported yet: changed() is still to come.
    bool hasPendingChange() const { return m_quietTimer.isActive() || m_longestTimer.isActive(); }

signals:
    // The file was written, replaced, deleted or created.
    void changed();

private:
    // What tells one state of the file from another without reading it.
    struct Fingerprint
    {
        bool exists = false;
        qint64 size = 0;
        QDateTime modified;
        QDateTime statusChanged;
        QDateTime born;
        friend bool operator==(const Fingerprint &, const Fingerprint &) = default;
    };
    Fingerprint fingerprint() const;

    void onFileEvent();
    void onFolderEvent();
    // Watches the file as it is now (a replaced file is another file to the system), and its
    // folder, or the nearest folder above it that exists while it does not.
    void watchCurrentPaths();
    void noteChange();
    void endBurst();

    Timing m_timing;
    QString m_path;
    QFileSystemWatcher m_watcher;
    Fingerprint m_last;
    QTimer m_quietTimer;
    QTimer m_longestTimer;
};
