#include "calendar/calendar_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

QString cannotReadFolder(const QString &path, const QString &reason)
{
    return QStringLiteral("cannot read the folder %1: %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

// Why a folder cannot be looked into, or nothing. The listing itself says nothing of a folder
// it cannot open, so this is asked first.
QString unreadableReason(const QFileInfo &folder)
{
    if (!folder.isDir())
        return QStringLiteral("it is not a folder");
    if (!folder.isReadable())
        return QStringLiteral("permission denied");
#if !defined(Q_OS_WIN)
    if (!folder.isExecutable())
        return QStringLiteral("permission denied");
#endif
    return {};
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool isCalendarName(const QString &name) { return name.endsWith(u".ics", Qt::CaseInsensitive); }

class Walk
{
public:
    CalendarFolder::Listing listing;

    // path as the caller's path leads to it; canonical: where it really is, links resolved.
    void folder(const QString &path, const QString &canonical);

private:
    QSet<QString> m_folders; // canonical paths walked or about to be
    QSet<QString> m_files;   // canonical paths listed
};

void Walk::folder(const QString &path, const QString &canonical)
{
    m_folders.insert(canonical);
    listing.folders.append(path);
    std::vector<std::pair<QString, QFileInfo>> entries; // by name
    // System: so that links to nowhere are seen too.
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        entries.emplace_back(it.fileName(), it.fileInfo());
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    const QDir dir(path);
    std::vector<std::pair<QString, QString>> subfolders; // path, canonical
    for (const auto &[name, entry] : entries) {
        const bool link = entry.isSymLink();
        // A link to nowhere has no canonical path.
        const QString real = link ? entry.canonicalFilePath() : joined(canonical, name);
        if (entry.isDir()) {
            if (!real.isEmpty() && !m_folders.contains(real)) {
                // Taken now, so that a second link to it met before it is walked is passed by.
                m_folders.insert(real);
                subfolders.emplace_back(dir.filePath(name), real);
            }
        } else if (!isCalendarName(name)) {
            continue;
        } else if (entry.isFile()) {
            if (!m_files.contains(real)) {
                m_files.insert(real);
                listing.files.append(dir.filePath(name));
            }
        } else if (link && !entry.exists()) {
            listing.files.append(dir.filePath(name));
        }
        // Anything else (a named pipe, a device) is not a calendar file, whatever its name.
    }
    for (const auto &[subfolder, real] : subfolders) {
        if (const QString reason = unreadableReason(QFileInfo(subfolder)); !reason.isEmpty())
            listing.failures.append(cannotReadFolder(subfolder, reason));
        else
            folder(subfolder, real);
    }
}

} // namespace

Outcome<CalendarFolder::Listing> CalendarFolder::list(const QString &folder)
{
    const QFileInfo info(folder);
    if (const QString reason = unreadableReason(info); !reason.isEmpty())
        return Outcome<Listing>::failure(cannotReadFolder(folder, reason));
    Walk walk;
    walk.folder(folder, info.canonicalFilePath());
    return Outcome<Listing>::success(std::move(walk.listing));
}
