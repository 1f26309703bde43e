#pragma once

#include "platform/notification_sink.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class QSystemTrayIcon;

// Notifications as the tray icon's balloon message, for desktops without a notification
// service of their own to talk to (Windows): the summary as the title, the event's time and
// what became of its mail below it. A balloon has no buttons, so it offers neither Snooze nor
// Dismiss; those stay in the alarm's window.
//
// The notification area shows one balloon of the icon at a time: a new one takes the place of
// the one before, which then counts as closed. Of what happens to a balloon, Qt tells only that
// it was clicked, which closes it; one that times out is never reported.
class TrayNotificationSink final : public QObject, public NotificationSink
{
    Q_OBJECT
public:
    // canShow says whether the icon can show balloons now; by default, whether the icon is
    // shown in a notification area that takes messages.
    explicit TrayNotificationSink(std::function<bool(const QSystemTrayIcon &)> canShow = {});
    ~TrayNotificationSink() override;

    // The icon that shows the balloons; none until it is set.
    void setTrayIcon(QSystemTrayIcon *icon);

    bool isAvailable() const override;
    Token show(const QString &summary, const QString &eventTime, const QString &mailResult,
               ResponseHandler onResponse) override;
    void close(Token token) override;
    // The balloon shown now is shown again with the new text; one already gone stays gone.
    void update(Token token, const QString &mailResult) override;

    // How long a balloon stays, where the system lets the program choose.
    static constexpr int kMessageMs = 10000;

private:
    // Forgets the balloon shown now and tells its handler, from the event loop, that it is gone.
    void closed();
    void showBalloon(const QString &summary, const QString &eventTime, const QString &mailResult);

    std::function<bool(const QSystemTrayIcon &)> m_canShow;
    QPointer<QSystemTrayIcon> m_icon;
    QMetaObject::Connection m_clicked;
    Token m_lastToken = 0;
    // The balloon shown now; 0 when none is.
    Token m_current = 0;
    // The title and event time of the balloon shown now, for an update of its text.
    QString m_currentSummary;
    QString m_currentEventTime;
    // Whom to tell when a balloon goes: the one shown now, and those gone whose handlers have
    // not been called yet.
    QHash<Token, ResponseHandler> m_handlers;
};
