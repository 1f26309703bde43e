#include "notify/smtp_conversation.h"

#include "platform/clock.h"
#include "notify/mail_address.h"
#include "notify/mail_date.h"
#include "notify/mail_message.h"

#include <QTcpSocket>

namespace {

const QByteArray kRelayingDenied = QByteArrayLiteral("Relaying denied");
// The name this client gives itself after HELO.
const QByteArray kClientName = QByteArrayLiteral("brindlecap");

QString seconds(int ms)
{
    const QString number = QString::number(ms / 1000.0, 'g', 6);
    return number + (ms == 1000 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

SmtpConversation::SmtpConversation(Request request, const Clock &clock, int connectMs,
                                   int replyMs, QObject *parent)
    : QObject(parent), m_request(std::move(request)), m_clock(clock), m_connectMs(connectMs),
      m_replyMs(replyMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SmtpConversation::onTimeout);
}

SmtpConversation::~SmtpConversation() = default;

void SmtpConversation::start()
{
    if (!MailAddress::isAcceptable(m_request.sender)
        || !MailAddress::isAcceptable(m_request.recipient)) {
        finish(MailResult{false, QStringLiteral("invalid address")}, false);
        return;
    }
    m_server = SmtpServerAddress::parse(m_request.server);
    if (!m_server.isValid()) {
        finish(MailResult{false, m_server.error()}, false);
        return;
    }

    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &SmtpConversation::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &SmtpConversation::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &SmtpConversation::onSocketGone);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &SmtpConversation::onSocketGone);
    m_step = Step::Connecting;
    m_timer.start(m_connectMs);
    m_socket->connectToHost(m_server.host(), m_server.port());
}

void SmtpConversation::cancel()
{
    m_cancelled = true;
    m_step = Step::Finished;
    m_timer.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void SmtpConversation::onConnected()
{
    if (m_step != Step::Connecting)
        return;
    // The server speaks first; HELO waits for its greeting.
    m_step = Step::Greeting;
    m_timer.start(m_replyMs);
}

void SmtpConversation::onReadyRead()
{
    if (m_step == Step::Finished)
        return;
    takeIn(m_socket->readAll());
}

void SmtpConversation::onSocketGone()
{
    if (m_step == Step::Finished)
        return;
    if (m_step == Step::Connecting) {
        finish(MailResult{false, QStringLiteral("could not connect to ") + m_server.host()
                                     + QStringLiteral(": ") + m_socket->errorString()},
               false);
        return;
    }
    // A server that answers and hangs up at once leaves its last reply in our buffer.
    const QByteArray rest = m_socket->readAll();
    if (!rest.isEmpty())
        takeIn(rest);
    if (m_step == Step::Finished)
        return;
    if (m_step == Step::Quit) {
        finish(m_outcome, false);
        return;
    }
    const QString reason = m_socket->error() == QAbstractSocket::RemoteHostClosedError
            || m_socket->state() == QAbstractSocket::UnconnectedState
        ? QStringLiteral("the mail server closed the connection")
        : QStringLiteral("the connection to the mail server failed: ") + m_socket->errorString();
    finish(MailResult{false, reason}, false);
}

void SmtpConversation::onTimeout()
{
    switch (m_step) {
    case Step::Connecting:
        finish(MailResult{false, QStringLiteral("could not connect to ") + m_server.host()
                                     + QStringLiteral(" within ") + seconds(m_connectMs)},
               false);
        break;
    case Step::Quit:
        // The message's fate was settled before QUIT; a silent goodbye changes nothing.
        finish(m_outcome, false);
        break;
    case Step::Idle:
    case Step::Finished:
        break;
    default:
        finish(MailResult{false, replyTimeoutReason()}, true);
        break;
    }
}

QString SmtpConversation::replyTimeoutReason() const
{
    return QStringLiteral("no reply from the mail server within ") + seconds(m_replyMs);
}

void SmtpConversation::takeIn(const QByteArray &data)
{
    // Looked for in every chunk as it arrives, whatever the reply it belongs to; the tail of
    // the previous chunk is kept so that the words are seen also when TCP splits them. Each
    // chunk that holds them counts once, and the count goes out with the result.
    const QByteArray window = m_tail + data;
    m_tail = window.right(kRelayingDenied.size() - 1);
    if (window.contains(kRelayingDenied))
        ++m_relayingDeniedReads;

    m_buffer += data;
    qsizetype end;
    while (m_step != Step::Finished && (end = m_buffer.indexOf('\n')) >= 0) {
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        takeLine(line);
    }
}

void SmtpConversation::takeLine(const QByteArray &line)
{
    const QString text = QString::fromUtf8(line);
    const bool wellFormed = line.size() >= 3 && isDigit(line[0]) && isDigit(line[1])
        && isDigit(line[2]) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
    if (!wellFormed) {
        fail(QStringLiteral("unexpected reply from the mail server: ") + text);
        return;
    }
    m_replyLines.append(text);
    if (line.size() > 3 && line[3] == '-')
        return; // more lines of the same reply follow
    const int code = line.left(3).toInt();
    const QString reply = m_replyLines.join(u' ');
    m_replyLines.clear();
    m_timer.stop();
    onReply(code, reply);
}

void SmtpConversation::onReply(int code, const QString &text)
{
    const int kind = code / 100;
    switch (m_step) {
    case Step::Greeting:
        if (code != 220)
            return fail(text);
        return send("HELO " + kClientName + "\r\n", Step::Helo);
    case Step::Helo:
        if (kind != 2)
            return fail(text);
        return send("MAIL FROM:<" + m_request.sender.toUtf8() + ">\r\n", Step::MailFrom);
    case Step::MailFrom:
        if (kind != 2)
            return fail(text);
        return send("RCPT TO:<" + m_request.recipient.toUtf8() + ">\r\n", Step::RcptTo);
    case Step::RcptTo:
        if (kind != 2)
            return fail(text);
        return send("DATA\r\n", Step::Data);
    case Step::Data: {
        if (code != 354)
            return fail(text);
        // The date is read now, when the message is put together.
        MailMessage message;
        message.sender = m_request.sender;
        message.recipient = m_request.recipient;
        message.subjectLine = m_request.subjectLine;
        message.date = mailDate(m_clock.now());
        message.body = m_request.body;
        return send(message.dataSection(), Step::EndOfData);
    }
    case Step::EndOfData:
        if (kind != 2)
            return fail(text);
        emit accepted();
        if (m_step == Step::Finished)
            return;
        return quitAfter(MailResult{true, {}});
    case Step::Quit:
        return finish(m_outcome, false);
    case Step::Idle:
    case Step::Connecting:
    case Step::Finished:
        return;
    }
}

void SmtpConversation::send(const QByteArray &bytes, Step next)
{
    m_step = next;
    m_socket->write(bytes);
    m_timer.start(m_replyMs);
}

void SmtpConversation::fail(const QString &reason)
{
    quitAfter(MailResult{false, reason});
}

void SmtpConversation::quitAfter(const MailResult &outcome)
{
    m_outcome = outcome;
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return finish(m_outcome, false);
    send("QUIT\r\n", Step::Quit);
}

void SmtpConversation::finish(const MailResult &outcome, bool sayQuit)
{
    MailResult result = outcome;
    result.relayingDeniedReads = m_relayingDeniedReads;
    m_step = Step::Finished;
    m_timer.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        if (sayQuit && m_socket->state() == QAbstractSocket::ConnectedState) {
            m_socket->write("QUIT\r\n");
            m_socket->flush();
        }
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
    }
    // Queued, so that the owner never hears the end from inside its own call to start() or
    // from inside a socket signal.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            if (!m_cancelled)
                emit finished(result);
        },
        Qt::QueuedConnection);
}
