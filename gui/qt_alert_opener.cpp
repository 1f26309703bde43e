#include "gui/qt_alert_opener.h"

#include "gui/alert_window.h"

#include <QPointer>

QtAlertOpener::QtAlertOpener() : m_clock(m_systemClock) {}

QtAlertOpener::QtAlertOpener(const Clock &clock) : m_clock(clock) {}

void QtAlertOpener::openAlert(const AlertRequest &request)
{
    // The window owns itself from here on (it deletes itself when closed); nobody keeps it.
    auto *window = new AlertWindow;
    // Filled in before it is shown, so that it is placed at its final size.
    window->setSummaryText(request.text);
    if (request.eventTime)
        window->setEventTime(*request.eventTime, m_clock.now());
    if (request.snoozable)
        window->setSnooze(request.onSnooze);
    if (request.onClosed)
        QObject::connect(window, &QObject::destroyed,
                         [onClosed = request.onClosed] { onClosed(); });
    window->show();
    const QPointer<AlertWindow> open(window);
    if (request.onOpened) {
        request.onOpened([open] {
            if (open)
                open->close();
        });
    }
    if (request.onUpdatable) {
        request.onUpdatable([open](const QString &text) {
            if (open)
                open->setSummaryText(text);
        });
    }
}
