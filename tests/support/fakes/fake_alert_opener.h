#pragma once

#include "platform/alert_opener.h"

#include <QList>
#include <QStringList>

// Keeps every request, in order; texts holds their notices alone.
class FakeAlertOpener final : public AlertOpener
{
public:
    using AlertOpener::openAlert;
    void openAlert(const AlertRequest &request) override
    {
        requests.append(request);
        texts.append(request.text);
    }
    QList<AlertRequest> requests;
    QStringList texts;
};
