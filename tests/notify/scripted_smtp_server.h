#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// A mail server on loopback that answers from a script and writes down, in order, every line
// it got and every reply it sent, so that a test sees whether the client waited for a reply.
class ScriptedSmtpServer : public QObject
{
    Q_OBJECT
public:
    // What the server does when a command arrives: the reply, sent in these chunks (a short
    // pause between them, so that they leave as separate TCP segments); no chunks at all is
    // silence. closeAfter hangs up after the last chunk (or at once, for silence).
    struct Reply
    {
        QList<QByteArray> chunks;
        bool closeAfter = false;
    };

    // Keys of the script: "GREETING", "HELO", "MAIL", "RCPT", "DATA", "END" (the lone "." that
    // ends the data) and "QUIT". Every key starts with a well-behaved answer.
    explicit ScriptedSmtpServer(QHostAddress address = QHostAddress::LocalHost);

    bool isListening() const { return m_server.isListening(); }
    // "127.0.0.1:<port>" (or "[::1]:<port>"), as the mailer's server setting takes it.
    QString serverSetting() const;

    void set(const QByteArray &key, Reply reply) { m_script[key] = std::move(reply); }

    // Per connection: everything the client wrote.
    QList<QByteArray> received;
    // Both sides in order: "C: line" and "S: reply line", plus "connected" and "closed".
    QStringList transcript;
    int mostAtOnce = 0;

private:
    struct Session
    {
        int index = 0;
        QByteArray pending;
        bool inData = false;
    };

    void onNewConnection();
    void onLine(QTcpSocket *socket, Session &session, const QByteArray &line);
    void answer(QTcpSocket *socket, const QByteArray &key);

    QTcpServer m_server;
    QHash<QByteArray, Reply> m_script;
    QHash<QTcpSocket *, Session> m_sessions;
    int m_open = 0;
};
