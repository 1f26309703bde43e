#pragma once

#include "platform/alert_opener.h"
#include "platform/notification_sink.h"

#include <functional>

class Clock;

// An alarm's window, and beside it a desktop notification where the desktop shows them and
// the user wants them. The two act as one: Snooze or Dismiss in the notification does what
// the window's buttons do and closes the window; closing the window takes the notification
// away. Notices that are not an alarm's (no summary) open their window only.
class AlarmAlerts final : public AlertOpener
{
public:
    // The snooze a notification's Snooze button asks for; it offers no choice.
    static constexpr int kNotificationSnoozeMinutes = 5;

    AlarmAlerts(AlertOpener &windows, NotificationSink *notifications, const Clock &clock,
                std::function<bool()> wanted);

    using AlertOpener::openAlert;
    void openAlert(const AlertRequest &request) override;
    // A notification alone, without buttons, where notifications are wanted and shown.
    void showNote(const QString &summary, const QString &text) override;

    // What a notification says of an alarm's mail: the notice without the summary before it.
    static QString mailPart(const QString &summary, const QString &text);

private:
    AlertOpener &m_windows;
    NotificationSink *m_notifications;
    const Clock &m_clock;
    std::function<bool()> m_wanted;
};
