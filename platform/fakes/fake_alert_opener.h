/*
 * Collects the notices it is given, in order, opening no window.
 */
#pragma once

#include "platform/alert_opener.h"

#include <QStringList>

class FakeAlertOpener final : public AlertOpener
{
public:
    void openAlert(const QString &text) override { texts.append(text); }
    QStringList texts;
};
