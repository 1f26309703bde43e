#pragma once

#include "notify/mail_delivery.h"
#include "notify/mail_server.h"
#include "notify/relaying_denied_count.h"
#include "notify/smtp_server_address.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QStringList>
#include <QTimer>

#include <optional>

class Clock;
class QSslError;
class QSslSocket;

// One SMTP conversation from connect to close, paced by the server's replies: each command
// waits for its complete reply and goes on only when the reply code says so. The connection is
// plain, turned to TLS by STARTTLS, or TLS from the first byte, as the server's description
// says; there is never a way back to plain text once TLS was asked for.
class SmtpConversation : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        MailServer server;
        QString sender;
        QString recipient;
        QString subjectLine;
        QString body;
        // The Date header's value ("Tue, 07 Sep 2004 14:05:09 -0500") and the Message-ID
        // ("<id@host>"): both left empty, the date is the moment of sending and the message
        // has no Message-ID.
        QString date = {};
        QString messageId = {};
    };

    // extraAuthorities are trusted next to the system's certificate store.
    SmtpConversation(Request request, QList<QSslCertificate> extraAuthorities, const Clock &clock,
                     int connectMs, int replyMs, QObject *parent = nullptr);
    ~SmtpConversation() override;

    void start();
    // Drops the connection at once and reports nothing more; for an owner that goes away.
    void cancel();

signals:
    // The server took the message (its reply to the end of data); QUIT is still to come.
    void accepted();
    // Always delivered from the event loop, never from inside start(). The result counts the
    // reads that said "Relaying denied", whichever step of the conversation they answered.
    void finished(const MailDelivery &result);

private:
    // Lets a test put the conversation at a step its own order never reaches in plain text,
    // to see the checks there hold by themselves.
    friend struct SmtpConversationSeam;

    enum class Step
    {
        Idle,
        Connecting,
        Handshake, // TLS, from the first byte or after STARTTLS
        Greeting,
        Helo,
        Ehlo,
        StartTls,
        AuthLogin,    // AUTH LOGIN sent, the server is to ask for the user name
        AuthUserName, // the user name sent, the server is to ask for the password
        AuthDone,     // all of the sign-in sent, the server is to say whether it took it
        AuthBearer,   // the token sent, the server says whether it took it or why not
        AuthRefused,  // the server's reasons for refusing the token answered, its verdict due
        MailFrom,
        RcptTo,
        Data,
        EndOfData,
        Quit,
        Finished
    };

    // What the server's EHLO reply offered. Known only for the connection's present state:
    // forgotten when the connection turns to TLS.
    struct Offers
    {
        bool startTls = false;
        bool auth = false;
        QStringList authMechanisms; // upper case
    };

    void onConnected();
    void onEncrypted();
    void onSslErrors(const QList<QSslError> &errors);
    void onReadyRead();
    void onSocketGone();
    void onTimeout();

    void takeIn(const QByteArray &data);
    void takeLine(const QByteArray &line);
    void onReply(int code, const QStringList &lines);
    void afterHello();
    void signIn();
    void signInWithToken();
    void beginHandshake();
    MailDelivery handshakeFailure() const;
    void send(const QByteArray &bytes, Step next);
    void fail(const QString &reason, bool transient = false);
    void quitAfter(const MailDelivery &delivery);
    void finish(const MailDelivery &delivery, bool sayQuit);
    // Ends the conversation when the reply read so far, with unfinished bytes of a line not
    // ended yet, is past the longest a server may send; returns whether it did.
    bool refuseIfTooLong(qsizetype unfinished);
    QString withoutCredentials(QString text) const;
    QString replyTimeoutReason() const;

    Request m_request;
    QList<QSslCertificate> m_extraAuthorities;
    const Clock &m_clock;
    int m_connectMs;
    int m_replyMs;

    std::optional<SmtpServerAddress> m_server;
    QSslSocket *m_socket = nullptr;
    QTimer m_timer;
    Step m_step = Step::Idle;
    Offers m_offers;
    // The certificate the server presented when it did not verify; empty otherwise.
    QSslCertificate m_untrustedCertificate;
    QByteArray m_buffer;
    RelayingDeniedCount m_relayingDenied;
    QStringList m_replyLines;
    qsizetype m_replyBytes = 0; // of the reply read so far, its lines and what is unfinished
    // The message's fate, settled before QUIT: what the conversation reports once the server
    // has answered QUIT, or gone silent or away instead.
    MailDelivery m_settledDelivery;
    bool m_cancelled = false;
    // What the server's error challenge said of a refused token ("status 401"), for the reason.
    QString m_tokenRefusal;
    QByteArray m_bearerMechanism;
};
