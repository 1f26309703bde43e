#pragma once

#include "platform/notification_sink.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QDBusPendingCall;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// Desktop notifications through the notification service of the session bus
// (org.freedesktop.Notifications). Every call to the service is asynchronous; its answers and
// the user's choices arrive through the event loop, and nothing here waits for them.
class DesktopNotifier final : public QObject, public NotificationSink
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // Whether the service runs or the bus would start it. False until the bus has answered,
    // shortly after construction; availabilityChanged tells of the answer and of any change.
    bool isAvailable() const override;
    // Sent as soon as the service's capabilities are known: with Snooze and Dismiss where it
    // shows actions, and with the body escaped where it reads markup. Returns 0 without a
    // session bus or once the bus has said there is no service; before that answer it tries,
    // and a service that is not there ends the notification as Closed.
    Token show(const QString &summary, const QString &eventTime, const QString &mailResult,
               ResponseHandler onResponse) override;
    void close(Token token) override;
    // Sent as a Notify that replaces the one shown, once the service has said its id.
    void update(Token token, const QString &mailResult) override;

signals:
    void availabilityChanged(bool available);

private slots:
    // From the service; for any program's notifications, so ids of others are ignored.
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Entry
    {
        QString summary;
        QString eventTime;
        QString mailResult;
        ResponseHandler onResponse;
        uint serverId = 0;    // the service's id, once it has answered
        bool sending = false; // the Notify call is under way
        bool closing = false; // close() came while the call was under way
        bool changed = false; // update() came while the call was under way
    };

    void answered(const QDBusPendingCall &call,
                  std::function<void(QDBusPendingCallWatcher &)> onAnswer);
    void setAvailability(std::optional<bool> hasOwner, std::optional<bool> activatable);
    void onOwnerChanged(const QString &oldOwner, const QString &newOwner);
    void askCapabilities();
    void sendNotify(Token token);
    void sendClose(uint serverId);
    // Forgets the notification, then tells its handler.
    void finish(Token token, NotificationResponse response);

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_ownerWatcher = nullptr;
    std::optional<bool> m_hasOwner;
    std::optional<bool> m_activatable;
    // Of the service as it runs now; asked again after it is replaced.
    std::optional<QStringList> m_capabilities;
    bool m_askingCapabilities = false;
    // Counts the services that went away, so that an answer from one of them is known.
    quint64 m_serviceGeneration = 0;
    QHash<Token, Entry> m_entries;
    QHash<uint, Token> m_byServerId;
    QList<Token> m_waitingForCapabilities;
    Token m_nextToken = 1;
};
