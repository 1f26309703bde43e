#include "calendar/calendar_watcher.h"

#include <QDir>
#include <QFileInfo>

CalendarWatcher::CalendarWatcher(QObject *parent) : CalendarWatcher(Timing{}, parent) {}

CalendarWatcher::CalendarWatcher(Timing timing, QObject *parent) : QObject(parent), m_timing(timing)
{
    m_quietTimer.setSingleShot(true);
    m_longestTimer.setSingleShot(true);
    connect(&m_quietTimer, &QTimer::timeout, this, &CalendarWatcher::endBurst);
    connect(&m_longestTimer, &QTimer::timeout, this, &CalendarWatcher::endBurst);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &CalendarWatcher::onFileEvent);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &CalendarWatcher::onFolderEvent);
}

void CalendarWatcher::setPath(const QString &path)
{
    m_quietTimer.stop();
    m_longestTimer.stop();
    if (const QStringList watched = m_watcher.files() + m_watcher.directories(); !watched.isEmpty())
        m_watcher.removePaths(watched);
    m_path = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    watchCurrentPaths();
    m_last = fingerprint();
}

CalendarWatcher::Fingerprint CalendarWatcher::fingerprint() const
{
    if (m_path.isEmpty())
        return {};
    const QFileInfo info(m_path);
    if (!info.exists())
        return {};
    return {true, info.size(), info.lastModified(), info.metadataChangeTime(), info.birthTime()};
}

void CalendarWatcher::onFileEvent()
{
    // Every event of the file itself counts: two writes within the file system's clock tick
    // leave the same fingerprint.
    watchCurrentPaths();
    m_last = fingerprint();
    noteChange();
}

void CalendarWatcher::onFolderEvent()
{
    // The folder tells of any of its entries; only a change of ours is one.
    // Looked at after the new watches are in place, so that what happened in between is seen
    // here or by them.
    watchCurrentPaths();
    const Fingerprint now = fingerprint();
    if (now == m_last)
        return;
    m_last = now;
    noteChange();
}

void CalendarWatcher::watchCurrentPaths()
{
    if (m_path.isEmpty())
        return;
    // Readded each time: the watch follows the file the name stood for when it was added, and
    // after a rename over it or a delete the name stands for another file, or for none.
    m_watcher.removePath(m_path);
    if (QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);

    QString folder = QFileInfo(m_path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString &watched : m_watcher.directories()) {
        if (watched != folder)
            m_watcher.removePath(watched);
    }
    if (!m_watcher.directories().contains(folder) && QFileInfo(folder).isDir())
        m_watcher.addPath(folder);
}

void CalendarWatcher::noteChange()
{
    m_quietTimer.start(m_timing.quiet);
    if (!m_longestTimer.isActive())
        m_longestTimer.start(m_timing.longest);
}

void CalendarWatcher::endBurst()
{
    m_quietTimer.stop();
    m_longestTimer.stop();
    emit changed();
}
