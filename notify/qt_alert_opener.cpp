#include "qt_alert_opener.h"

#include "alert_window.h"

void QtAlertOpener::openAlert(const QString &text)
{
    auto *w = new AlertWindow;
    w->show();
    w->setSummaryText(text);
}
