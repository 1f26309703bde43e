/*
 * Shows one notification at a time as the tray icon's message and keeps its handler under a token.
 * closed() runs on a click and when show() replaces a balloon: it forgets the balloon at once but
 * queues the call to its handler. close() drops the handler instead, so a token the caller closes
 * gets no response.
 */
#include "gui/tray_notification_sink.h"

#include <QMetaObject>
#include <QStringList>
#include <QSystemTrayIcon>

#include <utility>

namespace {

bool iconShowsMessages(const QSystemTrayIcon &icon)
{
    return icon.isVisible() && QSystemTrayIcon::isSystemTrayAvailable()
           && QSystemTrayIcon::supportsMessages();
}

} // namespace

TrayNotificationSink::TrayNotificationSink(std::function<bool(const QSystemTrayIcon &)> canShow)
    : m_canShow(canShow ? std::move(canShow) : iconShowsMessages)
{
}

TrayNotificationSink::~TrayNotificationSink() = default;

void TrayNotificationSink::setTrayIcon(QSystemTrayIcon *icon)
{
    // Otherwise a click reported by the former icon would still end the balloon of the new one.
    disconnect(m_clicked);
    m_icon = icon;
    if (icon)
        m_clicked =
            connect(icon, &QSystemTrayIcon::messageClicked, this, &TrayNotificationSink::closed);
}

bool TrayNotificationSink::isAvailable() const { return m_icon && m_canShow(*m_icon); }

NotificationSink::Token TrayNotificationSink::show(const QString &summary, const QString &eventTime,
                                                   const QString &mailResult,
                                                   ResponseHandler onResponse)
{
    if (!isAvailable())
        return 0;
    // The balloon this one replaces is gone.
    closed();
    showBalloon(summary, eventTime, mailResult);
    // Counting starts at 1, since 0 means that no balloon is shown.
    m_current = ++m_lastToken;
    m_currentSummary = summary;
    m_currentEventTime = eventTime;
    if (onResponse)
        m_handlers.insert(m_current, std::move(onResponse));
    return m_current;
}

void TrayNotificationSink::close(Token token)
{
    // Done before the check, so that a replaced balloon whose queued call is still waiting loses
    // its handler too.
    m_handlers.remove(token);
    if (token == 0 || token != m_current)
        return;
    m_current = 0;
    // An empty message takes the icon's balloon away (the notification area's own rule).
    if (m_icon)
        m_icon->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
}

void TrayNotificationSink::update(Token token, const QString &mailResult)
{
    if (token == 0 || token != m_current || !m_icon)
        return;
    showBalloon(m_currentSummary, m_currentEventTime, mailResult);
}

void TrayNotificationSink::showBalloon(const QString &summary, const QString &eventTime,
                                       const QString &mailResult)
{
    QStringList lines;
    // Empty parts are skipped, so a missing event time leaves no blank line above the mail result.
    for (const QString &line : {eventTime, mailResult}) {
        if (!line.isEmpty())
            lines.append(line);
    }
    m_icon->showMessage(summary, lines.join(u'\n'), QSystemTrayIcon::Information, kMessageMs);
}

void TrayNotificationSink::closed()
{
    if (m_current == 0)
        return;
    // The queued call carries its own copy of the token. When show() replaces balloon 1, m_current
    // is already 2 by the time the handler of 1 runs.
    const Token token = std::exchange(m_current, 0);
    QMetaObject::invokeMethod(
        this,
        [this, token] {
            // Closed by the program in the meantime: its handler is not called any more.
            const ResponseHandler handler = m_handlers.take(token);
            // Its entry has left the table by now, so the handler runs at most once and may itself
            // call show() or close().
            if (handler)
                handler(token, NotificationResponse::Closed);
        },
        Qt::QueuedConnection);
}
