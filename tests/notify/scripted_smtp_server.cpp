/*
 * Plays an SMTP server from a table of replies and records the conversation for tests to read. The
 * constructor fills the table and starts listening; each accepted socket gets a session, its bytes
 * are cut into lines, and a line outside a message body picks a reply by its first four letters.
 * Replies leave through timers, so nothing is sent unless the event loop runs. The transcript and
 * the received bytes are kept after a connection closes.
 */
#include "tests/notify/scripted_smtp_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Every reply leaves a moment after the line it answers, so that a client that writes its
// next line without waiting shows up in the transcript before the reply.
constexpr int kReplyDelayMs = 15;
constexpr int kChunkGapMs = 60;

} // namespace

ScriptedSmtpServer::ScriptedSmtpServer(QHostAddress address)
{
    // EHLO has no entry, so with this table it gets the 502 of OTHER and a client has to fall back
    // to HELO.
    m_script["GREETING"] = {{"220 test.local ESMTP ready\r\n"}};
    m_script["HELO"] = {{"250 test.local\r\n"}};
    m_script["MAIL"] = {{"250 2.1.0 Ok\r\n"}};
    m_script["RCPT"] = {{"250 2.1.5 Ok\r\n"}};
    m_script["DATA"] = {{"354 End data with <CR><LF>.<CR><LF>\r\n"}};
    m_script["END"] = {{"250 2.0.0 Ok: queued\r\n"}};
    m_script["QUIT"] = {{"221 2.0.0 Bye\r\n"}, true};
    m_script["OTHER"] = {{"502 5.5.2 Error: command not recognized\r\n"}};
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedSmtpServer::onNewConnection);
    // Port 0 lets the system pick a free one; serverSetting() reads it back.
    m_server.listen(address, 0);
}

QString ScriptedSmtpServer::serverSetting() const
{
    const QHostAddress address = m_server.serverAddress();
    // An IPv6 address needs brackets to keep its colons apart from the port's: "[::1]:2525".
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? u'[' + address.toString() + u']'
        : address.toString();
    return host + u':' + QString::number(m_server.serverPort());
}

void ScriptedSmtpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        Session session;
        session.index = int(received.size());
        received.append(QByteArray());
        m_sessions.insert(socket, session);
        transcript.append(QStringLiteral("connected"));
        mostAtOnce = std::max(mostAtOnce, ++m_open);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // The reference stays valid through the loop because onLine() only starts timers and
            // never adds or removes a session.
            Session &s = m_sessions[socket];
            const QByteArray data = socket->readAll();
            received[s.index] += data;
            s.pending += data;
            qsizetype end;
            while ((end = s.pending.indexOf("\r\n")) >= 0) {
                const QByteArray line = s.pending.left(end);
                s.pending.remove(0, end + 2);
                onLine(socket, s, line);
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            transcript.append(QStringLiteral("closed"));
            --m_open;
            m_sessions.remove(socket);
            socket->deleteLater();
        });
        answer(socket, "GREETING");
    }
}

void ScriptedSmtpServer::onLine(QTcpSocket *socket, Session &session, const QByteArray &line)
{
    transcript.append(QStringLiteral("C: ") + QString::fromUtf8(line));
    if (session.inData) {
        if (line == ".") {
            session.inData = false;
            answer(socket, "END");
        }
        return;
    }
    const QByteArray verb = line.left(4).toUpper();
    if (verb == "DATA") {
        const Reply &reply = m_script["DATA"];
        // Only a 354 opens the message body. After a scripted refusal of DATA, the next line is
        // read as a command again.
        session.inData = !reply.chunks.isEmpty() && reply.chunks.last().startsWith("354");
    }
    answer(socket, m_script.contains(verb) ? verb : QByteArray("OTHER"));
}

void ScriptedSmtpServer::answer(QTcpSocket *socket, const QByteArray &key)
{
    const Reply reply = m_script.value(key);
    // The socket may be closed and deleted before a timer fires; the guard is then null.
    QPointer<QTcpSocket> guard(socket);
    // Two chunks leave at 15 and 75 ms, and closeAfter would hang up at 135, after the last of
    // them.
    int delay = kReplyDelayMs;
    for (const QByteArray &chunk : reply.chunks) {
        QTimer::singleShot(delay, this, [this, guard, chunk] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                return;
            for (const QByteArray &line : chunk.split('\n')) {
                if (!line.isEmpty())
                    transcript.append(QStringLiteral("S: ") + QString::fromUtf8(line).trimmed());
            }
            guard->write(chunk);
            guard->flush();
        });
        delay += kChunkGapMs;
    }
    if (reply.closeAfter) {
        QTimer::singleShot(delay, this, [guard] {
            if (guard)
                guard->disconnectFromHost();
        });
    }
}
