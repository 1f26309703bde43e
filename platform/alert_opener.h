#pragma once

#include <QString>

// Opens a new alert window with a notification text; the caller keeps no reference to it.
class AlertOpener
{
public:
    virtual ~AlertOpener() = default;
    virtual void openAlert(const QString &text) = 0;
};
