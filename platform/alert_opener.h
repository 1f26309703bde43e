#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// What one alert window is to show and offer.
struct AlertRequest
{
    // The notice, shown as it stands.
    QString text;
    // The alarm's summary, for what shows the alarm besides the window; empty for notices
    // that are not an alarm's.
    QString summary;
    // When the event is; shown under the notice in local time. Without it there is no time line.
    std::optional<QDateTime> eventTime;
    // Whether the window offers to bring the alert back later; it does only when onSnooze is
    // set as well.
    bool snoozable = false;
    // Called once with the chosen delay when the user snoozes; the window closes afterwards.
    std::function<void(int minutes)> onSnooze;
    // Called once the window is open, with a function that closes it (and does nothing once
    // it is gone): for what else shows the same alarm, a desktop notification, say.
    std::function<void(std::function<void()> close)> onOpened;
    // For a notice whose outcome is not known yet (its mail still on the way): called once
    // the window is open, with a function that replaces the notice, and what else shows the
    // alarm follows. The function does nothing once the window is gone.
    std::function<void(std::function<void(const QString &text)> setText)> onUpdatable;
    // Called once when the window has gone, however it was closed.
    std::function<void()> onClosed;
};

// Opens a new alert window; the caller keeps no reference to it.
class AlertOpener
{
public:
    virtual ~AlertOpener() = default;
    virtual void openAlert(const AlertRequest &request) = 0;
    // A notice alone: no time line and no snooze. Backends add `using AlertOpener::openAlert;`
    // so that it stays callable on them too.
    void openAlert(const QString &text)
    {
        AlertRequest request;
        request.text = text;
        openAlert(request);
    }
    // A note beside the alarm windows, for an outcome whose window is gone: a desktop
    // notification with the alarm's summary, where there is one; nothing otherwise.
    virtual void showNote(const QString &summary, const QString &text)
    {
        Q_UNUSED(summary);
        Q_UNUSED(text);
    }
};
