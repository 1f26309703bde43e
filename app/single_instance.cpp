#include "single_instance.h"

SingleInstance::SingleInstance(const QString &programFolder)
    : m_path(programFolder + QStringLiteral("/brindlecap.lock"))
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
    const bool heldByAnotherRun = m_lock->error() == QLockFile::LockFailedError;
    m_lock.reset();
    // A folder where no lock can be made (read-only, say) must not keep the program from
    // running at all.
    return !heldByAnotherRun;
}
