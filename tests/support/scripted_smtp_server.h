#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>

class QSslSocket;

// A mail server on loopback that answers from a script and writes down, in order, every line
// it got and every reply it sent, so that a test sees whether the client waited for a reply.
class ScriptedSmtpServer : public QObject
{
    Q_OBJECT
public:
    // What the server does when a command arrives: the reply, sent in these chunks (a short
    // pause between them, so that they leave as separate TCP segments; a busy machine may
    // still join them into one read of the client's); no chunks at all is silence. closeAfter
    // hangs up after the last chunk (or at once, for silence); startTls begins the server's
    // side of a TLS handshake right after the last chunk.
    // With afterClientWrites, each chunk after the first waits instead until the client has
    // written again, which it does only once it has read what came before; what it wrote is
    // left unread (after a reply to STARTTLS that is the client's TLS hello, which the
    // handshake of startTls then takes).
    struct Reply
    {
        QList<QByteArray> chunks;
        bool closeAfter = false;
        bool startTls = false;
        bool afterClientWrites = false;
    };

    // Keys of the script: "GREETING", "HELO", "EHLO", "STARTTLS", "AUTH" (the server's verdict
    // on a sign-in, after LOGIN's two questions or PLAIN's answer), "MAIL", "RCPT", "DATA",
    // "END" (the lone "." that ends the data), "QUIT", and "OTHER" for any other line. Over
    // TLS, a key with "/TLS" after it, when the script has one, answers instead ("EHLO/TLS").
    // Every key starts with a well-behaved answer; the EHLO replies offer STARTTLS in plain
    // text and sign-in by PLAIN and LOGIN over TLS.
    explicit ScriptedSmtpServer(QHostAddress address = QHostAddress::LocalHost);

    // The certificate and key the server's TLS side presents; fromFirstByte makes every
    // connection TLS from the start, otherwise TLS begins where a reply says startTls.
    void useTls(const QSslCertificate &certificate, const QSslKey &key, bool fromFirstByte);

    bool isListening() const { return m_server.isListening(); }
    // "127.0.0.1:<port>" (or "[::1]:<port>"), as the mailer's server setting takes it.
    QString serverSetting() const;

    void set(const QByteArray &key, Reply reply) { m_script[key] = std::move(reply); }

    // A sign-in by XOAUTH2 or OAUTHBEARER is taken (with the script's "AUTH") only when it
    // carries this token; any other gets the mechanism's error challenge and, after the
    // client's answer to it, "535". Empty: every token is refused.
    QByteArray acceptedToken;
    // The decoded sign-ins of XOAUTH2 and OAUTHBEARER, in order.
    QList<QByteArray> bearerSignIns;

    // Per connection: everything the client wrote.
    QList<QByteArray> received;
    // Both sides in order: "C: line" and "S: reply line", plus "connected", "tls" (the
    // handshake done) and "closed".
    QStringList transcript;
    int mostAtOnce = 0;

private:
    // Hands out sockets that can turn to TLS.
    class Listener : public QTcpServer
    {
    public:
        void incomingConnection(qintptr descriptor) override;
    };

    struct Session
    {
        // Where a sign-in stands: the lines still to come before the verdict.
        enum class Auth
        {
            None,
            UserName,
            Password,
            PlainResponse,
            BearerRefused // the error challenge sent, the client's answer to it due
        };
        int index = 0;
        QByteArray pending;
        bool inData = false;
        Auth auth = Auth::None;
        // The chunks of an afterClientWrites reply still to go, one each time the client writes.
        Reply rest;
    };

    void onNewConnection();
    void onLine(QSslSocket *socket, Session &session, const QByteArray &line);
    void answer(QSslSocket *socket, const QByteArray &key);
    void say(QSslSocket *socket, const Reply &reply);
    void sendChunk(QSslSocket *socket, const QByteArray &chunk);

    Listener m_server;
    QSslCertificate m_certificate;
    QSslKey m_key;
    bool m_tlsFromFirstByte = false;
    QHash<QByteArray, Reply> m_script;
    QHash<QSslSocket *, Session> m_sessions;
    int m_open = 0;
};
