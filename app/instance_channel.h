#pragma once

#include "base/outcome.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class ActivityLogger;
class QLocalServer;
class QLocalSocket;

// How a later start reaches the copy that holds the single-instance lock: a local socket (a
// named pipe on Windows) that only the same user may open, named after the settings folder so
// that a portable copy and an installed one each have their own. A request is one line, one
// word of a fixed few; the copy answers it with one line. Whatever else comes is dropped and
// logged, never acted on: any program of the user's may write to the channel.
class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    enum class Request
    {
        // Open the Preferences window, as the tray menu's item does.
        Preferences,
        // Reload the calendar, as the tray menu's item does.
        Reload,
        // Close the program, as the tray menu's item does.
        Quit,
        // A plain second start: where no tray icon stands, the Preferences window is the only
        // way back into the program, so it opens; where one stands, nothing happens and the
        // start says that the program is running.
        Show,
    };
    // What the copy answered.
    enum class Answer
    {
        Done,
        // To Show: the tray icon stands, nothing was done.
        TrayIconShown,
    };

    // Longer than any request: anything this long or longer is not one.
    static constexpr qsizetype kMaxMessage = 64;
    // How long a start that connected may take to send its line.
    static constexpr int kRequestTimeoutMs = 3000;

    // The channel's name for the settings in settingsFolder.
    static QString nameFor(const QString &settingsFolder);

    // trayIconShown tells whether the program's tray icon is up, for the answer to Show.
    InstanceChannel(QString name, ActivityLogger &log, std::function<bool()> trayIconShown,
                    QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Opens the channel; call only while the lock is held. A name left by a copy that was
    // killed is taken over. The reason names what failed; the program runs on without it.
    Outcome<void> listen(int requestTimeoutMs = kRequestTimeoutMs);
    bool isListening() const;

    // A later start's side: sends the request to the copy listening on name and waits at most
    // timeoutMs for its answer. The reason says why no answer came (no copy runs, ...).
    static Outcome<Answer> send(const QString &name, Request request, int timeoutMs);

    static QByteArray word(Request request);

signals:
    void preferencesRequested();
    void reloadRequested();
    void quitRequested();

private:
    void accept();
    void readFrom(QLocalSocket *socket);
    void drop(QLocalSocket *socket, const QString &why);
    void act(QLocalSocket *socket, Request request);

    QString m_name;
    ActivityLogger &m_log;
    std::function<bool()> m_trayIconShown;
    QLocalServer *m_server = nullptr;
    int m_requestTimeoutMs = kRequestTimeoutMs;
    // What each open connection has sent so far.
    QHash<QLocalSocket *, QByteArray> m_pending;
};
