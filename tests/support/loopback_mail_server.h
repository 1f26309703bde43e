#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// A mail server on loopback that takes every message but those to one refused address, and
// notes the recipients in the order their conversations reached it. The refusal may come in
// chunks that leave one after another.
struct LoopbackMailServer
{
    explicit LoopbackMailServer(QByteArray refusedAddress,
                                QList<QByteArray> refusalChunks = {"550 no such user\r\n"})
        : refused(std::move(refusedAddress)), refusal(std::move(refusalChunks))
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->write("220 loopback\r\n");
                auto pending = std::make_shared<QByteArray>();
                auto inData = std::make_shared<bool>(false);
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket, pending, inData] {
                                     *pending += socket->readAll();
                                     qsizetype end;
                                     while ((end = pending->indexOf("\r\n")) >= 0) {
                                         const QByteArray line = pending->left(end);
                                         pending->remove(0, end + 2);
                                         answer(socket, line, *inData);
                                     }
                                 });
            }
        });
    }

    void answer(QTcpSocket *socket, const QByteArray &line, bool &inData)
    {
        if (inData) {
            if (line == ".") {
                inData = false;
                socket->write("250 queued\r\n");
            }
            return;
        }
        if (line.startsWith("RCPT TO:<")) {
            const QByteArray address = line.mid(9).chopped(1);
            recipients.append(QString::fromUtf8(address));
            if (address != refused) {
                socket->write("250 ok\r\n");
                return;
            }
            int gapMs = 0;
            for (const QByteArray &chunk : refusal) {
                QTimer::singleShot(gapMs, socket, [socket, chunk] {
                    socket->write(chunk);
                    socket->flush();
                });
                gapMs += 60;
            }
        } else if (line == "DATA") {
            inData = true;
            socket->write("354 go ahead\r\n");
        } else if (line == "QUIT") {
            socket->write("221 bye\r\n");
            socket->disconnectFromHost();
        } else {
            socket->write("250 ok\r\n");
        }
    }

    QString setting() const { return "127.0.0.1:" + QString::number(server.serverPort()); }

    QByteArray refused;
    QList<QByteArray> refusal;
    QTcpServer server;
    QStringList recipients;
};
