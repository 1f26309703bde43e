/*
 * Plays the server's side of SMTP from a table of replies keyed by command, and writes both sides
 * into one transcript. Each socket has a Session, kept from connection to disconnection. Its input
 * is cut into lines; onLine() follows the data and sign-in states and picks a key, answer() finds
 * the reply for it, and say() schedules the chunks that sendChunk() writes. Replies leave from
 * timers, so the event loop must run, and each delayed step first checks that the socket still
 * exists.
 */
#include "tests/support/scripted_smtp_server.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

namespace {

// Every reply leaves a moment after the line it answers, so that a client that writes its
// next line without waiting shows up in the transcript before the reply.
constexpr int kReplyDelayMs = 15;
// Three chunks of one reply leave 15, 75 and 135 ms after the line they answer.
constexpr int kChunkGapMs = 60;

} // namespace

// Makes a QSslSocket in place of QTcpServer's plain socket, since a connection may turn to TLS
// later; the cast in onNewConnection() relies on it.
void ScriptedSmtpServer::Listener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    addPendingConnection(socket);
}

ScriptedSmtpServer::ScriptedSmtpServer(QHostAddress address)
{
    m_script["GREETING"] = {{"220 test.local ESMTP ready\r\n"}};
    m_script["HELO"] = {{"250 test.local\r\n"}};
    // A hyphen after the code says that more lines follow; the last line of a reply has a space
    // there.
    m_script["EHLO"] = {{"250-test.local\r\n250-STARTTLS\r\n250 SIZE 10240000\r\n"}};
    m_script["EHLO/TLS"] = {{"250-test.local\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 10240000\r\n"}};
    // The flags are closeAfter and then startTls, in the order Reply declares them.
    m_script["STARTTLS"] = {{"220 2.0.0 Ready to start TLS\r\n"}, false, true};
    m_script["AUTH"] = {{"235 2.7.0 Authentication successful\r\n"}};
    m_script["MAIL"] = {{"250 2.1.0 Ok\r\n"}};
    m_script["RCPT"] = {{"250 2.1.5 Ok\r\n"}};
    m_script["DATA"] = {{"354 End data with <CR><LF>.<CR><LF>\r\n"}};
    m_script["END"] = {{"250 2.0.0 Ok: queued\r\n"}};
    m_script["QUIT"] = {{"221 2.0.0 Bye\r\n"}, true};
    m_script["OTHER"] = {{"502 5.5.2 Error: command not recognized\r\n"}};
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedSmtpServer::onNewConnection);
    m_server.listen(address, 0);
}

// Call it before the client connects: each socket is given the certificate and key as it arrives,
// and later changes do not reach it.
void ScriptedSmtpServer::useTls(const QSslCertificate &certificate, const QSslKey &key,
                                bool fromFirstByte)
{
    m_certificate = certificate;
    m_key = key;
    m_tlsFromFirstByte = fromFirstByte;
}

QString ScriptedSmtpServer::serverSetting() const
{
    const QHostAddress address = m_server.serverAddress();
    // Without brackets the port's colon could not be told from those of an IPv6 address.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + address.toString() + u']'
                             : address.toString();
    return host + u':' + QString::number(m_server.serverPort());
}

void ScriptedSmtpServer::onNewConnection()
{
    while (QTcpSocket *next = m_server.nextPendingConnection()) {
        auto *socket = static_cast<QSslSocket *>(next);
        Session session;
        // The connection's place in received, which keeps its bytes after the session is gone.
        session.index = int(received.size());
        received.append(QByteArray());
        m_sessions.insert(socket, session);
        transcript.append(QStringLiteral("connected"));
        mostAtOnce = std::max(mostAtOnce, ++m_open);
        // Set on plain connections too, so that a reply with startTls can begin the handshake
        // later.
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] {
            Session &s = m_sessions[socket];
            if (!s.rest.chunks.isEmpty()) {
                // The client has read the chunk before: the next one goes, and what the client
                // wrote stays where it is.
                sendChunk(socket, s.rest.chunks.takeFirst());
                const bool last = s.rest.chunks.isEmpty();
                const bool startTls = last && s.rest.startTls;
                const bool close = last && s.rest.closeAfter;
                if (startTls)
                    socket->startServerEncryption();
                if (close)
                    socket->disconnectFromHost();
                return;
            }
            const QByteArray data = socket->readAll();
            // Takes the raw bytes, unfinished lines included, while the transcript gets whole
            // lines only.
            received[s.index] += data;
            s.pending += data;
            qsizetype end;
            while ((end = s.pending.indexOf("\r\n")) >= 0) {
                const QByteArray line = s.pending.left(end);
                s.pending.remove(0, end + 2);
                onLine(socket, s, line);
            }
        });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            transcript.append(QStringLiteral("closed"));
            --m_open;
            m_sessions.remove(socket);
            // Deleted later, because the socket is still emitting this signal.
            socket->deleteLater();
        });
        connect(socket, &QSslSocket::encrypted, this, [this, socket] {
            transcript.append(QStringLiteral("tls"));
            // With TLS from the first byte the greeting has to wait for the handshake; after
            // STARTTLS no second greeting is sent.
            if (m_tlsFromFirstByte)
                answer(socket, "GREETING");
        });
        if (m_tlsFromFirstByte)
            socket->startServerEncryption();
        else
            answer(socket, "GREETING");
    }
}

// The order of the checks matters: message text comes first, then the answers of a sign-in, and
// only then commands. A "QUIT" inside a message is therefore just text.
void ScriptedSmtpServer::onLine(QSslSocket *socket, Session &session, const QByteArray &line)
{
    transcript.append(QStringLiteral("C: ") + QString::fromUtf8(line));
    if (session.inData) {
        if (line == ".") {
            session.inData = false;
            answer(socket, "END");
        }
        return;
    }
    switch (session.auth) {
    case Session::Auth::UserName:
        session.auth = Session::Auth::Password;
        say(socket, {{"334 UGFzc3dvcmQ6\r\n"}});
        return;
    case Session::Auth::BearerRefused:
        session.auth = Session::Auth::None;
        say(socket, {{"535 5.7.8 Username and Password not accepted\r\n"}});
        return;
    case Session::Auth::Password:
    case Session::Auth::PlainResponse:
        // What the client sent is not compared with anything; the script's "AUTH" reply alone
        // decides.
        session.auth = Session::Auth::None;
        answer(socket, "AUTH");
        return;
    case Session::Auth::None:
        break;
    }
    const QList<QByteArray> words = line.split(' ');
    const QByteArray verb = words.first().toUpper();
    if (verb == "DATA") {
        const Reply &reply = m_script["DATA"];
        // Only a 354 opens the message. If a test scripts a 451 here, the next line is still read
        // as a command instead of being swallowed as text.
        session.inData = !reply.chunks.isEmpty() && reply.chunks.last().startsWith("354");
    }
    // Two words mean no response came with the command. "AUTH PLAIN" with its response has three
    // and goes straight to the script's verdict.
    if (verb == "AUTH" && words.size() == 2) {
        // The questions of a sign-in come before the script's verdict: LOGIN asks for the user
        // name and then the password, PLAIN without its answer on the line asks for it.
        const QByteArray mechanism = words[1].toUpper();
        if (mechanism == "LOGIN") {
            session.auth = Session::Auth::UserName;
            say(socket, {{"334 VXNlcm5hbWU6\r\n"}});
            return;
        }
        if (mechanism == "PLAIN") {
            session.auth = Session::Auth::PlainResponse;
            say(socket, {{"334 \r\n"}});
            return;
        }
    }
    if (verb == "AUTH" && words.size() == 3
        && (words[1].toUpper() == "XOAUTH2" || words[1].toUpper() == "OAUTHBEARER")) {
        const QByteArray signIn = QByteArray::fromBase64(words[2]);
        bearerSignIns.append(signIn);
        const QByteArray bearer = "auth=Bearer ";
        // In "user=me\x01auth=Bearer abc\x01\x01" the marker starts at 8 and is 12 long, and the
        // next \x01 is at 23, so the token is the 3 characters from 20: "abc".
        const qsizetype at = signIn.indexOf(bearer);
        const qsizetype end = at < 0 ? -1 : signIn.indexOf('\x01', at);
        const QByteArray token =
            end < 0 ? QByteArray() : signIn.mid(at + bearer.size(), end - at - bearer.size());
        // The test for an empty acceptedToken comes first because a sign-in with no token yields
        // an empty one, which would otherwise match it.
        if (!acceptedToken.isEmpty() && token == acceptedToken && signIn.endsWith("\x01\x01")) {
            answer(socket, "AUTH");
            return;
        }
        session.auth = Session::Auth::BearerRefused;
        const QByteArray challenge =
            R"({"status":"401","schemes":"bearer","scope":"https://mail.google.com/"})";
        say(socket, {{"334 " + challenge.toBase64() + "\r\n"}});
        return;
    }
    // A key that a test added with set() counts as a known command here as well.
    answer(socket, m_script.contains(verb) ? verb : QByteArray("OTHER"));
}

// The choice between the plain and the "/TLS" reply is made now, not when the delayed reply
// leaves.
void ScriptedSmtpServer::answer(QSslSocket *socket, const QByteArray &key)
{
    const QByteArray overTls = key + "/TLS";
    say(socket, socket->isEncrypted() && m_script.contains(overTls) ? m_script.value(overTls)
                                                                    : m_script.value(key));
}

void ScriptedSmtpServer::sendChunk(QSslSocket *socket, const QByteArray &chunk)
{
    // One entry for each reply line, so the default EHLO reply adds three. The empty piece after
    // the final line feed is skipped.
    for (const QByteArray &line : chunk.split('\n')) {
        if (!line.isEmpty())
            transcript.append(QStringLiteral("S: ") + QString::fromUtf8(line).trimmed());
    }
    socket->write(chunk);
    // Pushes the chunk out now, so that it is not joined with the next one.
    socket->flush();
}

void ScriptedSmtpServer::say(QSslSocket *socket, const Reply &reply)
{
    QPointer<QSslSocket> guard(socket);
    // A single chunk has nothing to wait for and takes the ordinary path below.
    if (reply.afterClientWrites && reply.chunks.size() > 1) {
        Reply rest = reply;
        const QByteArray first = rest.chunks.takeFirst();
        QTimer::singleShot(kReplyDelayMs, this, [this, guard, first, rest] {
            const auto session = m_sessions.find(guard);
            if (!guard || guard->state() != QAbstractSocket::ConnectedState
                || session == m_sessions.end())
                return;
            sendChunk(guard, first);
            // Stored only once the first chunk is out, so that earlier input is not taken as a
            // sign that the client has read it.
            session->rest = rest;
        });
        return;
    }
    int delay = kReplyDelayMs;
    for (qsizetype i = 0; i < reply.chunks.size(); ++i) {
        const QByteArray chunk = reply.chunks[i];
        const bool startTls = reply.startTls && i + 1 == reply.chunks.size();
        QTimer::singleShot(delay, this, [this, guard, chunk, startTls] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                return;
            sendChunk(guard, chunk);
            // Started in the same call as the last chunk, before the client's TLS hello could be
            // read as a command line.
            if (startTls)
                guard->startServerEncryption();
        });
        delay += kChunkGapMs;
    }
    // The delay has already moved past the last chunk: a single chunk leaves at 15 ms and the
    // hang-up comes at 75. With no chunks it comes at 15.
    if (reply.closeAfter) {
        QTimer::singleShot(delay, this, [guard] {
            if (guard)
                guard->disconnectFromHost();
        });
    }
}
