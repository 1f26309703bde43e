/*
 * Speaks just enough SMTP on a loopback socket for a client to hand over messages. Each connection
 * is greeted, its bytes are gathered until a CRLF completes a line, and answer() replies to that
 * line. The buffer and the in-data flag belong to one connection, while the recipients list is
 * shared by all of them. Everything runs from Qt signals, so the thread's event loop has to turn
 * for a reply to leave.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// A mail server on loopback that takes every message but those to one refused address, and
// notes the recipients in the order their conversations reached it. Its reply to MAIL may be
// given too.
struct LoopbackMailServer
{
    explicit LoopbackMailServer(QByteArray refusedAddress,
                                QByteArray refusalReply = "550 no such user\r\n",
                                QByteArray senderReply = "250 ok\r\n")
        : refused(std::move(refusedAddress)), refusal(std::move(refusalReply)),
          mailReply(std::move(senderReply))
    {
        // No port is named, so the system picks a free one; setting() reads it back.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->write("220 loopback\r\n");
                // Held by the lambda below, so this state lives as long as the socket's connection
                // to it.
                auto pending = std::make_shared<QByteArray>();
                auto inData = std::make_shared<bool>(false);
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket, pending, inData] {
                                     *pending += socket->readAll();
                                     qsizetype end;
                                     // One read may bring several lines or part of one; an
                                     // unfinished tail waits for the next read.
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
        // Lines of the message get no reply until the lone dot ends it.
        if (inData) {
            if (line == ".") {
                inData = false;
                socket->write("250 queued\r\n");
            }
            return;
        }
        if (line.startsWith("RCPT TO:<")) {
            const QByteArray address = line.mid(9).chopped(1);
            // Noted before the verdict, so the refused address is listed too.
            recipients.append(QString::fromUtf8(address));
            socket->write(address == refused ? refusal : QByteArray("250 ok\r\n"));
        } else if (line.startsWith("MAIL FROM:")) {
            socket->write(mailReply);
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
    QByteArray refusal;
    QByteArray mailReply;
    QTcpServer server;
    QStringList recipients;
};
