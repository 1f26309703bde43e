#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <utility>

class QSslSocket;

// A web server on loopback that answers each request from a function of the test's and writes
// down every request it got, so that a test can count what a client asked for. Plain http, or
// TLS from the first byte with the certificate the test gives. Connections are kept open
// between requests, as a real server keeps them.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // the path and query, as sent
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // The value of the first header of that name (any case); empty when none.
        QByteArray header(const QByteArray &name) const;
    };
    // What the server sends back: these chunks, pauseMs apart (none at all: silence, the
    // connection left open); closeAfter hangs up after the last one.
    struct Answer
    {
        QList<QByteArray> chunks;
        int pauseMs = 0;
        bool closeAfter = false;
    };
    using Handler = std::function<Answer(const Request &)>;

    // A whole answer in one chunk, with its Content-Length.
    static Answer response(int status, const QByteArray &reason,
                           const QList<std::pair<QByteArray, QByteArray>> &headers = {},
                           const QByteArray &body = {});

    explicit ScriptedHttpServer(QHostAddress address = QHostAddress::LocalHost);

    // Every connection TLS from the first byte, with this certificate and key. neverHandshake:
    // connections are accepted and then never read nor answered (not even a TLS hello).
    void useTls(const QSslCertificate &certificate, const QSslKey &key);
    void neverHandshake() { m_neverHandshake = true; }

    bool isListening() const { return m_server.isListening(); }
    // http(s)://127.0.0.1:<port><path>
    QUrl url(const QString &path, const QString &scheme = QString()) const;
    quint16 port() const { return m_server.serverPort(); }

    void setHandler(Handler handler) { m_handler = std::move(handler); }

    QList<Request> requests;
    int connections = 0;

private:
    class Listener : public QTcpServer
    {
    public:
        ScriptedHttpServer *owner = nullptr;
        void incomingConnection(qintptr descriptor) override;
    };

    void onNewConnection();
    void onReadable(QSslSocket *socket);
    void send(QSslSocket *socket, Answer answer, int index);

    Listener m_server;
    QSslCertificate m_certificate;
    QSslKey m_key;
    bool m_neverHandshake = false;
    Handler m_handler;
};
