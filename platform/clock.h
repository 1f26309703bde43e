#pragma once

#include <QDateTime>

// The present moment, handed to everything that reads the time so that tests can choose it.
class Clock
{
public:
    virtual ~Clock() = default;
    // Local date and time, with the zone's offset from UTC as it is at that moment.
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
