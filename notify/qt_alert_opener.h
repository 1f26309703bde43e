#pragma once

#include "platform/alert_opener.h"

// Each alert a new AlertWindow of its own, shown non-modally and centred.
class QtAlertOpener final : public AlertOpener
{
public:
    void openAlert(const QString &text) override;
};
