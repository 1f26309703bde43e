#include "app/single_instance.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// Far longer than a starting run takes to write its lock's owner.
constexpr qint64 kOwnerlessLockSecs = 10;

} // namespace

SingleInstance::SingleInstance(const QString &lockFolder)
    : m_path(lockFolder + QStringLiteral("/brindlecap.lock"))
{
}

bool SingleInstance::acquire()
{
    m_lock = std::make_unique<QLockFile>(m_path);
    // The program holds the lock for weeks, so age says nothing; a lock whose process is
    // gone is recognised as stale by QLockFile itself.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    if (m_lock->error() == QLockFile::LockFailedError && ownerlessForLong()) {
        // A lock file without a readable owner is what a power cut just after its creation
        // leaves; QLockFile takes it for held forever, and the program would never start
        // again. One that new may still be being written by a run starting beside us.
        if (m_lock->removeStaleLockFile() && m_lock->tryLock(0))
            return true;
    }
    const bool heldByAnotherRun = m_lock->error() == QLockFile::LockFailedError;
    m_lock.reset();
    // A folder where no lock can be made (read-only, say) must not keep the program from
    // running at all.
    return !heldByAnotherRun;
}

bool SingleInstance::ownerlessForLong() const
{
    qint64 pid = 0;
    QString host, application;
    if (m_lock->getLockInfo(&pid, &host, &application))
        return false;
    const QDateTime written = QFileInfo(m_path).lastModified();
    return written.isValid() && written.secsTo(QDateTime::currentDateTime()) > kOwnerlessLockSecs;
}
