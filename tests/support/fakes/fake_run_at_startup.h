/*
 * Stands in for the run-at-startup setting with a string in memory: a successful write() stores
 * the path, remove() empties it, and read() returns whatever is there.
 */
#pragma once

#include "platform/run_at_startup.h"

class FakeRunAtStartup final : public RunAtStartup
{
public:
    QString read() const override { return value; }
    Outcome<void> write(const QString &exePath) override
    {
        // Counted before the refusal is looked at, so a failed attempt counts too.
        ++writes;
        if (!writeRefusal.isEmpty())
            return Outcome<void>::failure(writeRefusal);
        value = exePath;
        return Outcome<void>::success();
    }
    Outcome<void> remove() override
    {
        ++removes;
        if (!removeRefusal.isEmpty())
            return Outcome<void>::failure(removeRefusal);
        value.clear();
        return Outcome<void>::success();
    }

    QString value;
    // When not empty, write() or remove() fails with this reason and changes nothing.
    QString writeRefusal;
    QString removeRefusal;
    int writes = 0;
    int removes = 0;
};
