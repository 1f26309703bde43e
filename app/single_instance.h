#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// One running program per settings location (the portable copy's folder, or the installed
// copies' settings folder): a second one would fire every alarm and send every mail twice.
// The lock of a run that crashed is taken over.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &lockFolder);
    // False when another run holds the folder's lock.
    bool acquire();

private:
    // The folder's lock file names no owner and has not changed for a while.
    bool ownerlessForLong() const;

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
