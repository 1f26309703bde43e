#pragma once

#include <QString>

// The one writer of the activity log, as the subsystems that are not the program core see it.
class ActivityLogger
{
public:
    virtual ~ActivityLogger() = default;
    // Never fails and never throws: a log that cannot be written must not stop anything else.
    virtual void writeLog(const QString &text) = 0;
};
