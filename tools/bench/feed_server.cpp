// The feed's web server, in its own process.

#include "tools/bench/feed_server.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <unistd.h>

namespace bench {

namespace {

// More than any request of the client needs; a peer that sends more is dropped.
constexpr qsizetype kMaxHead = 64 * 1024;

// Filled once in serveFeed before the server listens and only read after that, so the body and its
// tag cannot drift apart while requests are answered.
struct Feed
{
    // Kept whole in memory, so no request waits on the disk.
    QByteArray body;
    // Holds its surrounding double quotes, as the header carries them, so it can be sent and
    // compared without further quoting.
    QByteArray etag;
};

// Compares names in lower case, so the name passed in must be lower case already. Splitting at the
// line feed leaves a carriage return on each line, which trimmed() takes off the value. The first
// matching line wins, and a missing header gives an empty array.
QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

// Answers every whole request in the socket's buffer; keeps the connection for the next.
void answer(QTcpSocket *socket, QByteArray *pending, const Feed &feed)
{
    *pending += socket->readAll();
    // One read may bring several requests or only part of one: the loop answers each complete head
    // in order and leaves an unfinished tail in pending for the next readyRead.
    for (;;) {
        const qsizetype end = pending->indexOf("\r\n\r\n");
        if (end < 0) {
            // The limit applies only to what is left without a blank line to end it. Return
            // straight after abort(): it can emit disconnected at once, and that handler deletes
            // pending.
            if (pending->size() > kMaxHead)
                socket->abort();
            return;
        }
        const QByteArray head = pending->left(end);
        // The extra 4 is the blank line's CR LF CR LF; what follows is the start of the next
        // request, as a body is not expected.
        pending->remove(0, end + 4);
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        // value() gives an empty array for a part that is not there, so a malformed request line
        // falls through to the 404.
        const QByteArray method = requestLine.value(0);
        const QByteArray path = requestLine.value(1);
        QByteArray status, body;
        if (path != "/calendar.ics" || (method != "GET" && method != "HEAD")) {
            status = "404 Not Found";
            body = "not here\n";
        } else if (headerValue(head, "if-none-match") == feed.etag) {
            status = "304 Not Modified";
        } else {
            // A HEAD request leaves body empty here but still gets the length of the whole feed
            // below.
            status = "200 OK";
            if (method == "GET")
                body = feed.body;
        }
        // Counts the body bytes sent, not the length announced: a 304 or a HEAD of the calendar
        // prints 0.
        std::printf("request %s %lld\n", status.left(3).constData(), qint64(body.size()));
        std::fflush(stdout);
        QByteArray reply = "HTTP/1.1 " + status + "\r\nETag: " + feed.etag + "\r\n";
        // A 304 ends with its headers, so it carries no length; other answers need one because the
        // connection stays open and nothing else marks where the body ends.
        if (!status.startsWith("304"))
            reply += "Content-Type: text/calendar; charset=utf-8\r\nContent-Length: "
                     + QByteArray::number(status.startsWith("200") ? feed.body.size() : body.size())
                     + "\r\n";
        reply += "\r\n";
        socket->write(reply);
        socket->write(body);
    }
}

} // namespace

// Expects the file's name in argv[2] and does not check argc. Failures return 2 before the port
// line is printed, so a parent that reads the end of the output without that line knows the server
// did not start.
int serveFeed(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QFile file(QFile::decodeName(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "remote_bench: cannot read %s\n", argv[2]);
        return 2;
    }
    // Declared before the server, so it is destroyed after it; the socket handlers hold a
    // reference to it.
    Feed feed;
    feed.body = file.readAll();
    feed.etag = '"'
                + QCryptographicHash::hash(feed.body, QCryptographicHash::Sha256).toHex().left(32)
                + '"';
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "remote_bench: the feed cannot listen: %s\n",
                     qPrintable(server.errorString()));
        return 2;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            // Each connection has its own buffer, as requests may arrive in pieces; it is freed
            // when that socket disconnects.
            auto *pending = new QByteArray;
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [socket, pending, &feed] { answer(socket, pending, feed); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, pending] {
                delete pending;
                socket->deleteLater();
            });
        }
    });
    // The parent's end of the pipe closes when it ends, however it ends.
    QSocketNotifier parentGone(STDIN_FILENO, QSocketNotifier::Read);
    // Bytes that do arrive are read and ignored; only end of input (0) or an error (-1) ends the
    // event loop.
    QObject::connect(&parentGone, &QSocketNotifier::activated, &app, [&] {
        char c;
        if (read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
    });
    std::printf("port %u\n", unsigned(server.serverPort()));
    // Output to a pipe is buffered in full, so without the flush the parent would wait for a port
    // number still held here.
    std::fflush(stdout);
    return app.exec();
}

} // namespace bench
