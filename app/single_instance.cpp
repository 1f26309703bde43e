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
    m_lock.reset();
    return false;
}
