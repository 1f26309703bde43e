#include "notify/qt_alert_opener.h"

#include "notify/alert_window.h"

void QtAlertOpener::openAlert(const QString &text)
{
    // The window owns itself from here on (it deletes itself when closed); nobody keeps it.
    auto *window = new AlertWindow;
    window->show();
    window->setSummaryText(text);
}
