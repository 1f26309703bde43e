#pragma once

#include <QString>

// The entry that makes the session start the program at log-in.
class RunAtStartup
{
public:
    virtual ~RunAtStartup() = default;
    // The entry's data, empty when there is no entry. Present means non-empty.
    virtual QString read() const = 0;
    // Both return false when the entry could not be written or removed.
    virtual bool write(const QString &exePath) = 0;
    virtual bool remove() = 0;
};
