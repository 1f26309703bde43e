#pragma once

#include "base/outcome.h"

#include <QString>

// The entry that makes the session start the program at log-in.
class RunAtStartup
{
public:
    virtual ~RunAtStartup() = default;
    // The entry's data, empty when there is no entry. Present means non-empty.
    virtual QString read() const = 0;
    // A failure says, in words, why the entry could not be written or removed, naming where
    // it lives. Removing an entry that is not there succeeds.
    virtual Outcome<void> write(const QString &exePath) = 0;
    virtual Outcome<void> remove() = 0;
};
