#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// What became of a shown notification.
enum class NotificationResponse
{
    Snooze,  // the user chose Snooze
    Dismiss, // the user chose Dismiss
    // Gone without either: closed by the user or the desktop, expired, its service went away,
    // or it could not be shown at all.
    Closed,
};

// Shows an alarm as a desktop notification, beside its alert window, and reports what the user
// did with it. A notification offers a plain Snooze with no choice of time: the caller snoozes
// for a default of its own (5 minutes, say).
class NotificationSink
{
public:
    // Names one shown notification; never 0.
    using Token = quint64;
    // Called at most once for a notification, from the event loop, never from within show().
    using ResponseHandler = std::function<void(Token, NotificationResponse)>;

    virtual ~NotificationSink() = default;

    // Whether the desktop has a notification service.
    virtual bool isAvailable() const = 0;
    // Shows a notification with the event's summary, its time and what became of its mail,
    // with Snooze and Dismiss where the desktop offers buttons. Returns 0, and never calls
    // onResponse, when there is nowhere to show it.
    virtual Token show(const QString &summary, const QString &eventTime, const QString &mailResult,
                       ResponseHandler onResponse) = 0;
    // Takes the notification off the desktop, for when its alarm was answered elsewhere (in
    // its window); its handler is not called any more. Unknown tokens are ignored.
    virtual void close(Token token) = 0;
    // Says anew what became of the alarm's mail, in the notification shown under the token, for
    // a mail whose outcome came after it was shown. Unknown or closed tokens are ignored.
    virtual void update(Token token, const QString &mailResult) = 0;
};
