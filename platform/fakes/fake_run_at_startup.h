/*
 * Keeps the startup entry in memory and counts the attempts to change it; a failure switched on by
 * the test leaves the entry as it was.
 */
#pragma once

#include "platform/run_at_startup.h"

class FakeRunAtStartup final : public RunAtStartup
{
public:
    QString read() const override { return value; }
    bool write(const QString &exePath) override
    {
        /* Counted before the failure check, so refused attempts count too. */
        ++writes;
        if (failWrites)
            return false;
        value = exePath;
        return true;
    }
    bool remove() override
    {
        ++removes;
        if (failRemoves)
            return false;
        value.clear();
        return true;
    }

    QString value;
    bool failWrites = false;
    bool failRemoves = false;
    int writes = 0;
    int removes = 0;
};
