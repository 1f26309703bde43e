#include "platform/xdg/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kBusInterface = QStringLiteral("org.freedesktop.DBus");

// The program's own words, kept as they stand: the name it gives the service and the labels of
// the two buttons. The keys are what the service reports back when one is pressed.
const QString kAppName = QStringLiteral("Brindlecap");
const QString kSnoozeKey = QStringLiteral("snooze");
const QString kSnoozeLabel = QStringLiteral("Snooze");
const QString kDismissKey = QStringLiteral("dismiss");
const QString kDismissLabel = QStringLiteral("Dismiss");

// An alarm stays on the desktop until the user answers it, as its window does.
constexpr int kNeverExpires = 0;

// A service that reads markup in the body would take an event's "<" or "&" for markup and
// show it wrongly or drop the text; these three are what the markup gives meaning to.
QString escapeMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += u"&amp;";
        else if (c == u'<')
            out += u"&lt;";
        else if (c == u'>')
            out += u"&gt;";
        else
            out += c;
    }
    return out;
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent), m_bus(QDBusConnection::sessionBus())
{
    if (!m_bus.isConnected())
        return;

    m_ownerWatcher =
        new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &oldOwner, const QString &newOwner) {
                onOwnerChanged(oldOwner, newOwner);
            });
    // No sender named: a name given here would have the bus asked for its owner while we wait.
    // The ids we gave out tell ours apart.
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));

    QDBusMessage hasOwner = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface,
                                                           QStringLiteral("NameHasOwner"));
    hasOwner << kService;
    answered(m_bus.asyncCall(hasOwner), [this](QDBusPendingCallWatcher &w) {
        const QDBusPendingReply<bool> reply = w;
        // A watcher's news of the owner may have come first; it is the newer.
        if (!m_hasOwner)
            setAvailability(!reply.isError() && reply.value(), std::nullopt);
    });
    const QDBusMessage activatable = QDBusMessage::createMethodCall(
        kBusService, kBusPath, kBusInterface, QStringLiteral("ListActivatableNames"));
    answered(m_bus.asyncCall(activatable), [this](QDBusPendingCallWatcher &w) {
        const QDBusPendingReply<QStringList> reply = w;
        setAvailability(std::nullopt, !reply.isError() && reply.value().contains(kService));
    });
}

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::isAvailable() const
{
    return m_hasOwner.value_or(false) || m_activatable.value_or(false);
}

NotificationSink::Token DesktopNotifier::show(const QString &summary, const QString &eventTime,
                                              const QString &mailResult, ResponseHandler onResponse)
{
    const bool knownAbsent = m_hasOwner && m_activatable && !isAvailable();
    if (!m_bus.isConnected() || knownAbsent)
        return 0;
    const Token token = m_nextToken++;
    m_entries.insert(token, Entry{summary, eventTime, mailResult, std::move(onResponse)});
    if (m_capabilities) {
        sendNotify(token);
    } else {
        m_waitingForCapabilities.append(token);
        askCapabilities();
    }
    return token;
}

void DesktopNotifier::close(Token token)
{
    const auto it = m_entries.find(token);
    if (it == m_entries.end())
        return;
    if (it->sending) {
        // Closed when the service has said which id it gave.
        it->closing = true;
        it->onResponse = {};
        return;
    }
    if (it->serverId != 0) {
        sendClose(it->serverId);
        m_byServerId.remove(it->serverId);
    }
    m_entries.erase(it);
}

void DesktopNotifier::update(Token token, const QString &mailResult)
{
    const auto it = m_entries.find(token);
    if (it == m_entries.end() || it->closing)
        return;
    it->mailResult = mailResult;
    if (it->sending)
        it->changed = true;
    else if (it->serverId != 0)
        sendNotify(token);
    // Otherwise it still waits for the capabilities and goes out with the new text.
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    const Token token = m_byServerId.value(id);
    if (token == 0)
        return;
    if (actionKey == kSnoozeKey)
        finish(token, NotificationResponse::Snooze);
    else if (actionKey == kDismissKey)
        finish(token, NotificationResponse::Dismiss);
}

void DesktopNotifier::onNotificationClosed(uint id, uint /*reason*/)
{
    if (const Token token = m_byServerId.value(id); token != 0)
        finish(token, NotificationResponse::Closed);
}

void DesktopNotifier::answered(const QDBusPendingCall &call,
                               std::function<void(QDBusPendingCallWatcher &)> onAnswer)
{
    // Owned by this object: an answer that comes after it is gone reaches no one.
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [onAnswer = std::move(onAnswer)](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                onAnswer(*w);
            });
}

void DesktopNotifier::setAvailability(std::optional<bool> hasOwner, std::optional<bool> activatable)
{
    const bool before = isAvailable();
    if (hasOwner)
        m_hasOwner = hasOwner;
    if (activatable)
        m_activatable = activatable;
    if (isAvailable() != before)
        emit availabilityChanged(isAvailable());
}

void DesktopNotifier::onOwnerChanged(const QString &oldOwner, const QString &newOwner)
{
    if (!oldOwner.isEmpty()) {
        // The service that showed our notifications is gone, and they with it; one that takes
        // its place may offer other things and reuse the ids.
        ++m_serviceGeneration;
        m_capabilities.reset();
        QList<Token> shown;
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            if (it->serverId != 0)
                shown.append(it.key());
        }
        for (const Token token : shown)
            finish(token, NotificationResponse::Closed);
    }
    setAvailability(!newOwner.isEmpty(), std::nullopt);
}

void DesktopNotifier::askCapabilities()
{
    if (m_askingCapabilities)
        return;
    m_askingCapabilities = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                             QStringLiteral("GetCapabilities"));
    const quint64 generation = m_serviceGeneration;
    answered(m_bus.asyncCall(call), [this, generation](QDBusPendingCallWatcher &w) {
        m_askingCapabilities = false;
        const QDBusPendingReply<QStringList> reply = w;
        if (generation != m_serviceGeneration) {
            // From a service that has gone since; ask the one there now.
            if (!m_waitingForCapabilities.isEmpty())
                askCapabilities();
            return;
        }
        const QList<Token> waiting = std::exchange(m_waitingForCapabilities, {});
        if (reply.isError()) {
            // No service, or none that answers: the waiting notifications cannot be shown.
            for (const Token token : waiting)
                finish(token, NotificationResponse::Closed);
            return;
        }
        m_capabilities = reply.value();
        for (const Token token : waiting)
            sendNotify(token);
    });
}

void DesktopNotifier::sendNotify(Token token)
{
    const auto it = m_entries.find(token);
    if (it == m_entries.end())
        return; // closed while it waited
    it->sending = true;

    const bool markup = m_capabilities->contains(QStringLiteral("body-markup"));
    QStringList lines;
    for (const QString *part : {&it->eventTime, &it->mailResult}) {
        if (!part->isEmpty())
            lines.append(markup ? escapeMarkup(*part) : *part);
    }
    QStringList actions;
    if (m_capabilities->contains(QStringLiteral("actions")))
        actions = {kSnoozeKey, kSnoozeLabel, kDismissKey, kDismissLabel};

    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // An id of the service's replaces the notification it shows, in its place on the desktop.
    call << kAppName << it->serverId << QString() << it->summary << lines.join(u'\n') << actions
         << QVariantMap() << kNeverExpires;

    const quint64 generation = m_serviceGeneration;
    answered(m_bus.asyncCall(call), [this, token, generation](QDBusPendingCallWatcher &w) {
        const QDBusPendingReply<uint> reply = w;
        const auto entry = m_entries.find(token);
        if (entry == m_entries.end())
            return;
        entry->sending = false;
        const bool shown = !reply.isError() && generation == m_serviceGeneration;
        if (entry->closing || !shown) {
            if (shown)
                sendClose(reply.value());
            finish(token, NotificationResponse::Closed);
            return;
        }
        if (entry->serverId != 0)
            m_byServerId.remove(entry->serverId);
        entry->serverId = reply.value();
        m_byServerId.insert(entry->serverId, token);
        if (std::exchange(entry->changed, false))
            sendNotify(token);
    });
}

void DesktopNotifier::sendClose(uint serverId)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("CloseNotification"));
    call << serverId;
    // A service that has gone is not started again only to close what went with it.
    call.setAutoStartService(false);
    // Nothing to do with the answer: a notification already gone is no fault.
    m_bus.send(call);
}

void DesktopNotifier::finish(Token token, NotificationResponse response)
{
    const auto it = m_entries.find(token);
    if (it == m_entries.end())
        return;
    const ResponseHandler handler = std::move(it->onResponse);
    if (it->serverId != 0)
        m_byServerId.remove(it->serverId);
    m_entries.erase(it);
    if (handler)
        handler(token, response);
}
