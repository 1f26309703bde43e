#include "app/alarm_alerts.h"

#include "app/tray_status.h"
#include "platform/clock.h"

#include <memory>

AlarmAlerts::AlarmAlerts(AlertOpener &windows, NotificationSink *notifications, const Clock &clock,
                         std::function<bool()> wanted)
    : m_windows(windows), m_notifications(notifications), m_clock(clock),
      m_wanted(std::move(wanted))
{
}

QString AlarmAlerts::mailPart(const QString &summary, const QString &text)
{
    // The notice after the summary: where the mail went, that it is on its way, or that none
    // was asked for.
    for (const QString &prefix : {summary + QStringLiteral(" :: "), summary + u'\n'}) {
        if (text.startsWith(prefix))
            return text.mid(prefix.size());
    }
    return text;
}

void AlarmAlerts::showNote(const QString &summary, const QString &text)
{
    if (!m_notifications || !m_notifications->isAvailable() || (m_wanted && !m_wanted()))
        return;
    m_notifications->show(summary, QString(), mailPart(summary, text), {});
}

void AlarmAlerts::openAlert(const AlertRequest &request)
{
    if (request.summary.isEmpty() || !m_notifications || !m_notifications->isAvailable()
        || (m_wanted && !m_wanted())) {
        m_windows.openAlert(request);
        return;
    }

    // What the window and the notification share: the way to close each.
    struct Link
    {
        std::function<void()> closeWindow;
        NotificationSink::Token token = 0;
        bool windowGone = false;
    };
    const auto link = std::make_shared<Link>();
    NotificationSink *notifications = m_notifications;

    AlertRequest window = request;
    window.onOpened = [link, onOpened = request.onOpened](std::function<void()> close) {
        link->closeWindow = close;
        if (onOpened)
            onOpened(std::move(close));
    };
    window.onClosed = [link, notifications, onClosed = request.onClosed] {
        link->windowGone = true;
        if (link->token != 0)
            notifications->close(link->token);
        if (onClosed)
            onClosed();
    };

    if (request.onUpdatable) {
        // A new notice goes to the notification too, as long as it is shown.
        window.onUpdatable =
            [link, notifications, summary = request.summary,
             onUpdatable = request.onUpdatable](std::function<void(const QString &)> setText) {
                onUpdatable([link, notifications, summary, setText](const QString &text) {
                    setText(text);
                    if (link->token != 0)
                        notifications->update(link->token, mailPart(summary, text));
                });
            };
    }

    const QString mail = mailPart(request.summary, request.text);
    const QString when = request.eventTime ? TrayStatus::when(request.eventTime->toLocalTime(),
                                                              m_clock.now(), QLocale::system())
                                           : QString();
    const auto onSnooze = request.snoozable ? request.onSnooze : std::function<void(int)>();
    link->token = notifications->show(
        request.summary, when, mail,
        [link, onSnooze](NotificationSink::Token, NotificationResponse response) {
            link->token = 0;
            if (response == NotificationResponse::Snooze && onSnooze)
                onSnooze(kNotificationSnoozeMinutes);
            if (response != NotificationResponse::Closed && link->closeWindow && !link->windowGone)
                link->closeWindow();
        });
    m_windows.openAlert(window);
}
