#pragma once

#include "platform/alert_opener.h"
#include "platform/clock.h"

// Each alert a new AlertWindow of its own, shown non-modally, centred or cascaded from the
// alert windows already open. The clock tells the windows which day it is, for the event's
// time.
class QtAlertOpener final : public AlertOpener
{
public:
    QtAlertOpener();
    explicit QtAlertOpener(const Clock &clock);

    using AlertOpener::openAlert;
    void openAlert(const AlertRequest &request) override;

private:
    SystemClock m_systemClock;
    const Clock &m_clock;
};
