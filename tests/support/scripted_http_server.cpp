/*
 * Serves HTTP/1.1 to a client under test, in plain text or over TLS. The listener wraps each
 * accepted descriptor in a QSslSocket, onReadable() cuts whole requests out of the bytes and
 * records each before the handler sees it, and send() writes the chunks the handler returned.
 * Input that is not yet a whole request stays on its own socket, so connections do not mix. The
 * TLS and never-handshake settings are read as a connection arrives, so they must be set before
 * the client connects.
 */
#include "tests/support/scripted_http_server.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

QByteArray ScriptedHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Content-Length is added here, so the given headers should not carry one. A 404 without headers
// or body becomes "HTTP/1.1 404 Not Found", "Content-Length: 0" and the blank line.
ScriptedHttpServer::Answer
ScriptedHttpServer::response(int status, const QByteArray &reason,
                             const QList<std::pair<QByteArray, QByteArray>> &headers,
                             const QByteArray &body)
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const auto &[name, value] : headers)
        text += name + ": " + value + "\r\n";
    text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return Answer{{text}};
}

// Overridden because QTcpServer would make a plain QTcpSocket, which cannot turn to TLS.
void ScriptedHttpServer::Listener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (!owner->m_certificate.isNull() && !owner->m_neverHandshake) {
        socket->setLocalCertificate(owner->m_certificate);
        socket->setPrivateKey(owner->m_key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->startServerEncryption();
    }
    addPendingConnection(socket);
}

ScriptedHttpServer::ScriptedHttpServer(QHostAddress address)
{
    m_server.owner = this;
    m_handler = [](const Request &) { return response(404, "Not Found"); };
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
    m_server.listen(address);
}

void ScriptedHttpServer::useTls(const QSslCertificate &certificate, const QSslKey &key)
{
    m_certificate = certificate;
    m_key = key;
}

QUrl ScriptedHttpServer::url(const QString &path, const QString &scheme) const
{
    QUrl url;
    url.setScheme(!scheme.isEmpty()        ? scheme
                  : m_certificate.isNull() ? QStringLiteral("http")
                                           : QStringLiteral("https"));
    url.setHost(m_server.serverAddress().toString());
    url.setPort(m_server.serverPort());
    url.setPath(path);
    return url;
}

void ScriptedHttpServer::onNewConnection()
{
    while (QTcpSocket *next = m_server.nextPendingConnection()) {
        // The cast holds because incomingConnection() queues nothing but QSslSocket objects.
        auto *socket = static_cast<QSslSocket *>(next);
        ++connections;
        if (m_neverHandshake)
            continue; // accepted, and left to wait
        connect(socket, &QIODevice::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came before the signal was connected would not announce themselves again.
        onReadable(socket);
    }
}

void ScriptedHttpServer::onReadable(QSslSocket *socket)
{
    QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        Request request;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off.
        const QList<QByteArray> lines = pending.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // With the blank line found at 80 and a length of 10, 94 bytes are needed. Until then
        // nothing is removed, and the next read parses the request again from its start.
        if (pending.size() < end + 4 + length)
            break;
        request.body = pending.mid(end + 4, length);
        pending.remove(0, end + 4 + length);
        requests.append(request);
        send(socket, m_handler(request), 0);
    }
    socket->setProperty("pending", pending);
}

void ScriptedHttpServer::send(QSslSocket *socket, Answer answer, int index)
{
    if (index >= answer.chunks.size()) {
        // An answer without chunks stays silent and open even when closeAfter is set.
        if (answer.closeAfter && !answer.chunks.isEmpty())
            socket->disconnectFromHost();
        return;
    }
    socket->write(answer.chunks[index]);
    socket->flush();
    // No pause follows the last chunk; the call past the end only decides whether to hang up.
    if (index + 1 == answer.chunks.size()) {
        send(socket, std::move(answer), index + 1);
        return;
    }
    // The client may hang up during the pause, and the socket is then deleted.
    QPointer<QSslSocket> alive(socket);
    QTimer::singleShot(answer.pauseMs, this, [this, alive, answer, index] {
        if (alive)
            send(alive, answer, index + 1);
    });
}
