#include "notify/smtp_conversation.h"

#include "notify/mail_address.h"
#include "notify/mail_date.h"
#include "notify/mail_message.h"
#include "platform/clock.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

#include <algorithm>
#include <utility>

namespace {

using Security = MailServer::Security;

// The name this client gives itself after HELO or EHLO.
const QByteArray kClientName = QByteArrayLiteral("brindlecap");
// What stands in a reason where the server repeated a credential.
const QString kHidden = QStringLiteral("[hidden]");
// A reply's lines are at most 512 bytes and an EHLO reply a few dozen of them: a server that
// sends more without ending its reply is broken or hostile, and is not given our memory.
constexpr qsizetype kLongestReply = 64 * 1024;

const QString kOnlyOverTls = QStringLiteral(
    "the user name and password are only sent over an encrypted connection (STARTTLS or TLS)");
const QString kTokenOnlyOverTls =
    QStringLiteral("the sign-in token is only sent over an encrypted connection (STARTTLS or TLS)");

// RFC 7628's saslname: the two characters that end or split the GS2 header are escaped.
QByteArray saslName(const QString &userName)
{
    return userName.toUtf8().replace("=", "=3D").replace(",", "=2C");
}

// A bearer token is printable ASCII without spaces (RFC 6750's b64token and more); anything
// else could split the fields of the sign-in around it.
bool isUsableToken(const QString &token)
{
    return std::all_of(token.cbegin(), token.cend(),
                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

// What an error challenge of XOAUTH2 or OAUTHBEARER says, for the reason: its JSON's status
// (an HTTP code, "invalid_token", ...), in the few characters such a status has.
QString challengeStatus(const QString &replyLine)
{
    const QByteArray decoded = QByteArray::fromBase64(replyLine.mid(4).trimmed().toLatin1());
    const QJsonObject object = QJsonDocument::fromJson(decoded).object();
    QString status = object.value(QLatin1String("status")).toVariant().toString();
    status.truncate(40);
    const bool plain = std::all_of(status.cbegin(), status.cend(), [](QChar c) {
        return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.';
    });
    return plain ? status : QString();
}

QString seconds(int ms)
{
    const QString number = QString::number(ms / 1000.0, 'g', 6);
    return number + (ms == 1000 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

QString fingerprint(const QSslCertificate &certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

// The fingerprint as the user may have it written: colons and capitals allowed.
QString normalisedFingerprint(QString text) { return text.remove(u':').trimmed().toLower(); }

// Base64 without its padding: also matches a copy of it that lost its "=".
QByteArray unpadded(QByteArray encoded)
{
    while (encoded.endsWith('='))
        encoded.chop(1);
    return encoded;
}

} // namespace

SmtpConversation::SmtpConversation(Request request, QList<QSslCertificate> extraAuthorities,
                                   const Clock &clock, int connectMs, int replyMs, QObject *parent)
    : QObject(parent), m_request(std::move(request)),
      m_extraAuthorities(std::move(extraAuthorities)), m_clock(clock), m_connectMs(connectMs),
      m_replyMs(replyMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SmtpConversation::onTimeout);
}

SmtpConversation::~SmtpConversation() = default;

void SmtpConversation::start()
{
    const MailServer &server = m_request.server;
    if (!MailAddress::isAcceptable(m_request.sender)
        || !MailAddress::isAcceptable(m_request.recipient)) {
        finish(MailDelivery{false, QStringLiteral("invalid address")}, false);
        return;
    }
    auto address = SmtpServerAddress::parse(server.address);
    if (!address) {
        finish(MailDelivery{false, address.reason()}, false);
        return;
    }
    m_server = std::move(address).value();
    if (!server.unusable.isEmpty()) {
        finish(server.unusableForNow ? transientFailure(server.unusable)
                                     : MailDelivery{false, server.unusable},
               false);
        return;
    }
    // Decided before a connection exists, so that nothing at all goes out in the clear.
    if (server.signsIn() && server.security == Security::Plain) {
        finish(MailDelivery{false, server.signsInWithToken() ? kTokenOnlyOverTls : kOnlyOverTls},
               false);
        return;
    }
    if (server.security != Security::Plain && !QSslSocket::supportsSsl()) {
        finish(MailDelivery{false, QStringLiteral("TLS is not available on this system")}, false);
        return;
    }

    m_socket = new QSslSocket(this);
    if (server.security != Security::Plain) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!m_extraAuthorities.isEmpty())
            tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_extraAuthorities);
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_socket->setSslConfiguration(tls);
        m_socket->setPeerVerifyName(m_server->host());
    }
    connect(m_socket, &QSslSocket::connected, this, &SmtpConversation::onConnected);
    connect(m_socket, &QSslSocket::encrypted, this, &SmtpConversation::onEncrypted);
    connect(m_socket, &QSslSocket::sslErrors, this, &SmtpConversation::onSslErrors);
    connect(m_socket, &QSslSocket::readyRead, this, &SmtpConversation::onReadyRead);
    connect(m_socket, &QSslSocket::disconnected, this, &SmtpConversation::onSocketGone);
    connect(m_socket, &QSslSocket::errorOccurred, this, &SmtpConversation::onSocketGone);
    m_step = Step::Connecting;
    m_timer.start(m_connectMs);
    if (server.security == Security::Tls)
        m_socket->connectToHostEncrypted(m_server->host(), m_server->port());
    else
        m_socket->connectToHost(m_server->host(), m_server->port());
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
    // The handshake is a wait for the server like any other and has the same limit.
    m_step = m_request.server.security == Security::Tls ? Step::Handshake : Step::Greeting;
    m_timer.start(m_replyMs);
}

void SmtpConversation::onEncrypted()
{
    if (m_step != Step::Handshake)
        return;
    if (m_request.server.security == Security::Tls) {
        // The server speaks first, now over TLS.
        m_step = Step::Greeting;
        m_timer.start(m_replyMs);
        if (m_socket->bytesAvailable() > 0)
            takeIn(m_socket->readAll());
        return;
    }
    // After STARTTLS the conversation starts again from EHLO.
    send("EHLO " + kClientName + "\r\n", Step::Ehlo);
}

void SmtpConversation::onSslErrors(const QList<QSslError> &errors)
{
    if (m_step != Step::Handshake)
        return;
    const QSslCertificate presented = m_socket->peerCertificate();
    const QString trusted = normalisedFingerprint(m_request.server.trustedCertificate);
    if (!presented.isNull() && !trusted.isEmpty() && fingerprint(presented) == trusted) {
        // The user chose to trust exactly this certificate; whatever else is wrong with it was
        // known when they did.
        m_socket->ignoreSslErrors(errors);
        return;
    }
    m_untrustedCertificate = presented;
}

void SmtpConversation::onReadyRead()
{
    // During a handshake the socket holds nothing that could be read as a reply; what comes
    // with its end is taken once it is over.
    if (m_step == Step::Finished || m_step == Step::Handshake)
        return;
    takeIn(m_socket->readAll());
}

void SmtpConversation::onSocketGone()
{
    if (m_step == Step::Finished)
        return;
    if (m_step == Step::Connecting) {
        // No route, no name, a refusal: the network or the server may be back soon. A socket
        // this system will not open stays that way.
        const QAbstractSocket::SocketError error = m_socket->error();
        MailDelivery failure =
            transientFailure(QStringLiteral("could not connect to ") + m_server->host()
                             + QStringLiteral(": ") + m_socket->errorString());
        failure.transient = error != QAbstractSocket::SocketAccessError
                            && error != QAbstractSocket::UnsupportedSocketOperationError;
        finish(failure, false);
        return;
    }
    if (m_step == Step::Handshake) {
        finish(handshakeFailure(), false);
        return;
    }
    // A server that answers and hangs up at once leaves its last reply in our buffer.
    const QByteArray rest = m_socket->readAll();
    if (!rest.isEmpty())
        takeIn(rest);
    if (m_step == Step::Finished)
        return;
    if (m_step == Step::Quit) {
        finish(m_settledDelivery, false);
        return;
    }
    const QString reason = m_socket->error() == QAbstractSocket::RemoteHostClosedError
                                   || m_socket->state() == QAbstractSocket::UnconnectedState
                               ? QStringLiteral("the mail server closed the connection")
                               : QStringLiteral("the connection to the mail server failed: ")
                                     + m_socket->errorString();
    // A connection cut in the middle of the conversation is the network's doing, or the
    // server's going down: the mail may go through next time.
    finish(transientFailure(reason), false);
}

MailDelivery SmtpConversation::handshakeFailure() const
{
    // The reasons in Qt's words ("The certificate has expired"), each once, in its order.
    QStringList reasons;
    for (const QSslError &error : m_socket->sslHandshakeErrors()) {
        const QString text = error.errorString();
        if (!reasons.contains(text))
            reasons.append(text);
    }
    MailDelivery result{false, reasons.join(QStringLiteral("; "))};
    // A handshake that did not complete for want of the connection (reset, closed) may
    // complete next time; a certificate that did not verify will not verify by waiting.
    if (reasons.isEmpty()) {
        result.reason = QStringLiteral("the TLS handshake with the mail server failed: ")
                        + m_socket->errorString();
        result.transient = m_untrustedCertificate.isNull();
    }
    if (!m_untrustedCertificate.isNull())
        result.untrustedCertificate = fingerprint(m_untrustedCertificate);
    return result;
}

void SmtpConversation::onTimeout()
{
    switch (m_step) {
    case Step::Connecting:
        finish(transientFailure(QStringLiteral("could not connect to ") + m_server->host()
                                + QStringLiteral(" within ") + seconds(m_connectMs)),
               false);
        break;
    case Step::Handshake:
        finish(transientFailure(QStringLiteral("the TLS handshake with the mail server did not "
                                               "finish within ")
                                + seconds(m_replyMs)),
               false);
        break;
    case Step::Quit:
        // The message's fate was settled before QUIT; a silent goodbye changes nothing.
        finish(m_settledDelivery, false);
        break;
    case Step::Idle:
    case Step::Finished:
        break;
    default:
        finish(transientFailure(replyTimeoutReason()), true);
        break;
    }
}

QString SmtpConversation::replyTimeoutReason() const
{
    return QStringLiteral("no reply from the mail server within ") + seconds(m_replyMs);
}

void SmtpConversation::takeIn(const QByteArray &data)
{
    // Looked for in every chunk as it arrives, before it is taken apart into lines; the count
    // goes out with the result.
    m_relayingDenied.take(data);

    m_buffer += data;
    qsizetype end;
    while (m_step != Step::Finished && m_step != Step::Handshake
           && (end = m_buffer.indexOf('\n')) >= 0) {
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        takeLine(line);
    }
    // What is not a whole line yet counts too: a line that never ends is a reply that never does.
    if (m_step != Step::Finished && m_step != Step::Handshake)
        refuseIfTooLong(m_buffer.size());
}

bool SmtpConversation::refuseIfTooLong(qsizetype unfinished)
{
    if (m_replyBytes + unfinished <= kLongestReply)
        return false;
    // A goodbye that never ends changes nothing of a message's settled fate.
    if (m_step == Step::Quit)
        finish(m_settledDelivery, false);
    else
        finish(MailDelivery{false, QStringLiteral("the mail server's reply is longer than 64 KB; "
                                                  "refused")},
               true);
    return true;
}

void SmtpConversation::takeLine(const QByteArray &line)
{
    const QString text = QString::fromUtf8(line);
    const bool wellFormed = line.size() >= 3 && isDigit(line[0]) && isDigit(line[1])
                            && isDigit(line[2])
                            && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
    if (!wellFormed) {
        fail(QStringLiteral("unexpected reply from the mail server: ") + text);
        return;
    }
    m_replyLines.append(text);
    m_replyBytes += line.size();
    if (refuseIfTooLong(0))
        return;
    if (line.size() > 3 && line[3] == '-')
        return; // more lines of the same reply follow
    const int code = line.left(3).toInt();
    const QStringList lines = std::exchange(m_replyLines, {});
    m_replyBytes = 0;
    m_timer.stop();
    onReply(code, lines);
}

void SmtpConversation::onReply(int code, const QStringList &lines)
{
    // A 4xx reply says the server cannot take the mail now but may later; a 5xx says no.
    const int kind = code / 100;
    const QString text = lines.join(u' ');
    const Security security = m_request.server.security;
    const QString &userName = m_request.server.userName;
    switch (m_step) {
    case Step::Greeting:
        if (code != 220)
            return fail(text, kind == 4);
        // EHLO only where its extensions are needed: a plain relay hears HELO as it always has.
        if (security == Security::Plain)
            return send("HELO " + kClientName + "\r\n", Step::Helo);
        return send("EHLO " + kClientName + "\r\n", Step::Ehlo);
    case Step::Ehlo:
        if (kind == 5) {
            // A server that does not know EHLO offers no extensions; HELO still greets it, and
            // what needed an extension then fails with its own reason.
            m_offers = {};
            return send("HELO " + kClientName + "\r\n", Step::Helo);
        }
        if (kind != 2)
            return fail(text, kind == 4);
        m_offers = {};
        // The first line names the server; each further one is a keyword and its parameters.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // "AUTH=LOGIN" is how some older servers write "AUTH LOGIN".
            const QStringList words =
                lines[i].mid(4).toUpper().replace(u'=', u' ').split(u' ', Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
            if (words[0] == QLatin1String("STARTTLS")) {
                m_offers.startTls = true;
            } else if (words[0] == QLatin1String("AUTH")) {
                m_offers.auth = true;
                m_offers.authMechanisms += words.mid(1);
            }
        }
        return afterHello();
    case Step::Helo:
        if (kind != 2)
            return fail(text, kind == 4);
        return afterHello();
    case Step::StartTls:
        if (code != 220)
            return fail(text, kind == 4);
        return beginHandshake();
    case Step::AuthLogin:
        if (code != 334)
            return fail(text, kind == 4);
        return send(userName.toUtf8().toBase64() + "\r\n", Step::AuthUserName);
    case Step::AuthUserName:
        if (code != 334)
            return fail(text, kind == 4);
        return send(m_request.server.password.toUtf8().toBase64() + "\r\n", Step::AuthDone);
    case Step::AuthDone:
        if (code != 235)
            return fail(text, kind == 4);
        return send("MAIL FROM:<" + m_request.sender.toUtf8() + ">\r\n", Step::MailFrom);
    case Step::AuthBearer:
        if (code == 235)
            return send("MAIL FROM:<" + m_request.sender.toUtf8() + ">\r\n", Step::MailFrom);
        if (code != 334)
            return fail(QStringLiteral("the mail server refused the sign-in token: ") + text);
        // The server's reasons come as a challenge that must be answered before its verdict:
        // with a lone ^A for OAUTHBEARER, with nothing for XOAUTH2.
        m_tokenRefusal = challengeStatus(lines.last());
        return send(m_bearerMechanism == "OAUTHBEARER" ? QByteArray("AQ==\r\n")
                                                       : QByteArray("\r\n"),
                    Step::AuthRefused);
    case Step::AuthRefused:
        return fail(QStringLiteral("the mail server refused the sign-in token: ") + text
                    + (m_tokenRefusal.isEmpty()
                           ? QString()
                           : QStringLiteral(" (status ") + m_tokenRefusal + u')'));
    case Step::MailFrom:
        if (kind != 2)
            return fail(text, kind == 4);
        return send("RCPT TO:<" + m_request.recipient.toUtf8() + ">\r\n", Step::RcptTo);
    case Step::RcptTo:
        if (kind != 2)
            return fail(text, kind == 4);
        return send("DATA\r\n", Step::Data);
    case Step::Data: {
        if (code != 354)
            return fail(text, kind == 4);
        // The date is read now, when the message is put together, unless the mail has one of
        // its own: a mail tried again keeps the Date and Message-ID of its first try.
        MailMessage message;
        message.sender = m_request.sender;
        message.recipient = m_request.recipient;
        message.subjectLine = m_request.subjectLine;
        message.date = m_request.date.isEmpty() ? mailDate(m_clock.now()) : m_request.date;
        message.messageId = m_request.messageId;
        message.body = m_request.body;
        return send(message.dataSection(), Step::EndOfData);
    }
    case Step::EndOfData:
        if (kind != 2)
            return fail(text, kind == 4);
        emit accepted();
        if (m_step == Step::Finished)
            return;
        return quitAfter(MailDelivery{true, {}});
    case Step::Quit:
        return finish(m_settledDelivery, false);
    case Step::Idle:
    case Step::Connecting:
    case Step::Handshake:
    case Step::Finished:
        return;
    }
}

void SmtpConversation::afterHello()
{
    if (m_request.server.security == Security::StartTls && !m_socket->isEncrypted()) {
        // Required, never opportunistic: without it the mail does not go.
        if (!m_offers.startTls)
            return fail(QStringLiteral("the mail server does not offer STARTTLS"));
        return send("STARTTLS\r\n", Step::StartTls);
    }
    if (m_request.server.signsIn())
        return signIn();
    send("MAIL FROM:<" + m_request.sender.toUtf8() + ">\r\n", Step::MailFrom);
}

void SmtpConversation::signIn()
{
    // Checked again where the credentials leave, whatever led here.
    const MailServer &server = m_request.server;
    if (!m_socket->isEncrypted())
        return fail(server.signsInWithToken() ? kTokenOnlyOverTls : kOnlyOverTls);
    if (!m_offers.auth)
        return fail(QStringLiteral("the mail server does not offer sign-in"));
    if (server.signsInWithToken())
        return signInWithToken();
    if (m_offers.authMechanisms.contains(QLatin1String("PLAIN"))) {
        const QByteArray token = '\0' + server.userName.toUtf8() + '\0' + server.password.toUtf8();
        return send("AUTH PLAIN " + token.toBase64() + "\r\n", Step::AuthDone);
    }
    if (m_offers.authMechanisms.contains(QLatin1String("LOGIN")))
        return send("AUTH LOGIN\r\n", Step::AuthLogin);
    fail(QStringLiteral("the mail server offers no sign-in this program can use (PLAIN or "
                        "LOGIN); it offers: ")
         + m_offers.authMechanisms.join(u' '));
}

void SmtpConversation::signInWithToken()
{
    const MailServer &server = m_request.server;
    if (!isUsableToken(server.accessToken) || server.userName.contains(QChar(1)))
        return fail(QStringLiteral("the sign-in token or the user name holds characters a "
                                   "sign-in cannot carry"));
    const QByteArray bearer = "auth=Bearer " + server.accessToken.toLatin1() + "\x01\x01";
    // OAUTHBEARER is the standard one; XOAUTH2 is what older servers know.
    if (m_offers.authMechanisms.contains(QLatin1String("OAUTHBEARER"))) {
        m_bearerMechanism = "OAUTHBEARER";
        const QByteArray response =
            "n,a=" + saslName(server.userName) + ",\x01host=" + m_server->host().toUtf8()
            + "\x01port=" + QByteArray::number(m_server->port()) + '\x01' + bearer;
        return send("AUTH OAUTHBEARER " + response.toBase64() + "\r\n", Step::AuthBearer);
    }
    if (m_offers.authMechanisms.contains(QLatin1String("XOAUTH2"))) {
        m_bearerMechanism = "XOAUTH2";
        const QByteArray response = "user=" + server.userName.toUtf8() + '\x01' + bearer;
        return send("AUTH XOAUTH2 " + response.toBase64() + "\r\n", Step::AuthBearer);
    }
    fail(QStringLiteral("the mail server offers no sign-in with a token (OAUTHBEARER or "
                        "XOAUTH2); it offers: ")
         + m_offers.authMechanisms.join(u' '));
}

void SmtpConversation::beginHandshake()
{
    // Whatever the server wrote after its reply to STARTTLS arrived in plain text, where
    // anyone on the way could have put it; read after the handshake it would pass for words
    // said over TLS. The server broke the protocol, so the conversation ends here.
    if (!m_buffer.isEmpty() || m_socket->bytesAvailable() > 0)
        return finish(MailDelivery{false, QStringLiteral("the mail server sent more after its "
                                                         "reply to STARTTLS; refused")},
                      false);
    // Nothing learnt before TLS is believed after it: the server's offers are asked again.
    m_offers = {};
    m_step = Step::Handshake;
    m_timer.start(m_replyMs);
    m_socket->startClientEncryption();
}

void SmtpConversation::send(const QByteArray &bytes, Step next)
{
    m_step = next;
    m_socket->write(bytes);
    m_timer.start(m_replyMs);
}

void SmtpConversation::fail(const QString &reason, bool transient)
{
    MailDelivery failure{false, reason};
    failure.transient = transient;
    quitAfter(failure);
}

void SmtpConversation::quitAfter(const MailDelivery &delivery)
{
    m_settledDelivery = delivery;
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return finish(m_settledDelivery, false);
    send("QUIT\r\n", Step::Quit);
}

QString SmtpConversation::withoutCredentials(QString text) const
{
    const MailServer &server = m_request.server;
    if (!server.signsIn())
        return text;
    // The token in its own form and inside the sign-in's Base64 (at each of the three offsets
    // at which Base64 may have cut it into groups: its middle is recognisable at one of them).
    if (server.accessToken.size() >= 8) {
        text.replace(server.accessToken, kHidden, Qt::CaseSensitive);
        const QByteArray token = server.accessToken.toLatin1();
        for (int shift = 0; shift < 3; ++shift) {
            const QByteArray piece = QByteArray(shift, 'x') + token;
            QString middle = QString::fromLatin1(piece.toBase64());
            // Away from both ends, where the neighbouring bytes change the characters.
            middle = middle.mid(4, middle.size() - 12);
            if (middle.size() >= 8)
                text.replace(middle, kHidden, Qt::CaseSensitive);
        }
    }
    // Every form in which the password or the sign-in left this program, longest first so
    // that a shorter one never leaves the rest of a longer one behind. Base64 is matched in
    // its case; the password also in any case, since a server may repeat it upper-cased.
    const QByteArray user = server.userName.toUtf8();
    const QByteArray password = server.password.toUtf8();
    QList<QString> encoded = {
        QString::fromLatin1(unpadded(('\0' + user + '\0' + password).toBase64())),
        QString::fromLatin1(unpadded(user.toBase64())),
        QString::fromLatin1(unpadded(password.toBase64())),
    };
    std::sort(encoded.begin(), encoded.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &form : std::as_const(encoded)) {
        if (!form.isEmpty())
            text.replace(form, kHidden, Qt::CaseSensitive);
    }
    if (!server.password.isEmpty())
        text.replace(server.password, kHidden, Qt::CaseInsensitive);
    return text;
}

void SmtpConversation::finish(const MailDelivery &delivery, bool sayQuit)
{
    MailDelivery result = delivery;
    result.reason = withoutCredentials(result.reason);
    result.relayingDeniedReads = m_relayingDenied.reads();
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
