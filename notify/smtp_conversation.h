#pragma once

#include "notify/mail_result.h"
#include "notify/smtp_server_address.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>

class Clock;
class QTcpSocket;

// One SMTP conversation from connect to close, paced by the server's replies: each command
// waits for its complete reply and goes on only when the reply code says so.
class SmtpConversation : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QString server;
        QString sender;
        QString recipient;
        QString subjectLine;
        QString body;
    };

    SmtpConversation(Request request, const Clock &clock, int connectMs, int replyMs,
                     QObject *parent = nullptr);
    ~SmtpConversation() override;

    void start();
    // Drops the connection at once and reports nothing more; for an owner that goes away.
    void cancel();

signals:
    // The server took the message (its reply to the end of data); QUIT is still to come.
    void accepted();
    // Always delivered from the event loop, never from inside start(). The result counts the
    // reads that said "Relaying denied", whichever step of the conversation they answered.
    void finished(const MailResult &result);

private:
    enum class Step { Idle, Connecting, Greeting, Helo, MailFrom, RcptTo, Data, EndOfData, Quit, Finished };

    void onConnected();
    void onReadyRead();
    void onSocketGone();
    void onTimeout();

    void takeIn(const QByteArray &data);
    void takeLine(const QByteArray &line);
    void onReply(int code, const QString &text);
    void send(const QByteArray &bytes, Step next);
    void fail(const QString &reason);
    void quitAfter(const MailResult &outcome);
    void finish(const MailResult &outcome, bool sayQuit);
    QString replyTimeoutReason() const;

    Request m_request;
    const Clock &m_clock;
    int m_connectMs;
    int m_replyMs;

    SmtpServerAddress m_server;
    QTcpSocket *m_socket = nullptr;
    QTimer m_timer;
    Step m_step = Step::Idle;
    QByteArray m_buffer;
    QByteArray m_tail; // end of the previous chunk, to see a refusal text split between two
    int m_relayingDeniedReads = 0;
    QStringList m_replyLines;
    MailResult m_outcome;
    bool m_cancelled = false;
};
