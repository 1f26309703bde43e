/*
 * Runs a CalDAV server as a child process on a loopback port and talks to it over HTTP on behalf
 * of the tests. start() picks a port, writes the configuration if the server needs one, launches
 * the program and waits for a connection; it also sets the root URL that later requests are built
 * on, so it must succeed before the others are used. makeCalendar(), put() and remove() each go
 * through send(), which blocks until the answer is in and turns it into a status, an ETag and an
 * error text. An empty error text means success.
 */
#include "tests/remote/dav_servers.h"

#include "tests/support/test_certificates.h"
#include "tests/support/test_util.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Used for both the server's user file and the Authorization header, so the two agree. homePath()
// spells the name out again and has to change with it.
const QString kUser = QStringLiteral("alice");
// A password for a throw-away server; it never leaves loopback.
const QString kPassword = QStringLiteral("wonder land");

// A port nobody listens on now; the server binds it a moment later.
quint16 freePort()
{
    // Port 0 lets the system choose. The probe stops listening when it goes out of scope, which
    // frees the port for the server.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// True as soon as a TCP connection stands; no TLS or HTTP is tried. Waits at most half a second.
bool portAnswers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

} // namespace

DavServer::DavServer(Kind kind) : m_kind(kind), m_network(new QNetworkAccessManager)
{
    // Puts error output into the same stream as normal output, so that readAll() in start() can
    // quote both.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

// Runs before the members are destroyed, so the server is stopped before its temporary folder is
// removed.
DavServer::~DavServer() { stop(); }

QString DavServer::program(Kind kind)
{
    return QStandardPaths::findExecutable(kind == Kind::Radicale ? QStringLiteral("radicale")
                                                                 : QStringLiteral("xandikos"));
}

QString DavServer::userName() const { return m_kind == Kind::Radicale ? kUser : QString(); }

QString DavServer::password() const { return m_kind == Kind::Radicale ? kPassword : QString(); }

QString DavServer::homePath() const
{
    return m_kind == Kind::Radicale ? QStringLiteral("/alice/")
                                    : QStringLiteral("/user/calendars/");
}

// Must run before the process starts, as the server reads these files at launch. The port has to
// be known by then, because it is written into the configuration.
Outcome<void> DavServer::writeRadicaleFiles(quint16 port)
{
    const QString dir = m_dir.path();
    const TestCertificates &certs = TestCertificates::instance();
    if (!certs.failure().isEmpty())
        return Outcome<void>::failure(certs.failure());
    // Kept for send(), which accepts a certificate only if its digest equals this.
    m_fingerprint = certs.fingerprint(QStringLiteral("good"));

    // One line, "alice:wonder land", in clear text to match htpasswd_encryption = plain below.
    if (!testutil::writeAll(dir + QStringLiteral("/users"),
                            (kUser + u':' + kPassword + u'\n').toUtf8()))
        return Outcome<void>::failure(QStringLiteral("cannot write the htpasswd file"));
    // The port fills %1 first. The three paths then go in with a single arg() call, which replaces
    // %2, %3 and %4 in one pass, so a percent sign in a path is not taken for a placeholder.
    const QString config = QStringLiteral(R"([server]
hosts = 127.0.0.1:%1
ssl = True
certificate = %3
key = %4
[auth]
type = htpasswd
htpasswd_filename = %2/users
htpasswd_encryption = plain
delay = 0.1
realm = Brindlecap test
[rights]
type = owner_only
[storage]
filesystem_folder = %2/collections
[logging]
level = warning
)")
                               .arg(port)
                               .arg(dir, certs.path(QStringLiteral("good.pem")),
                                    certs.path(QStringLiteral("good.key")));
    if (!testutil::writeAll(dir + QStringLiteral("/config"), config.toUtf8()))
        return Outcome<void>::failure(QStringLiteral("cannot write the configuration"));
    return Outcome<void>::success();
}

Outcome<void> DavServer::start()
{
    const QString exe = program(m_kind);
    if (exe.isEmpty())
        return Outcome<void>::failure(QStringLiteral("the server is not installed"));
    if (!m_dir.isValid())
        return Outcome<void>::failure(QStringLiteral("no temporary folder"));
    const quint16 port = freePort();
    if (port == 0)
        return Outcome<void>::failure(QStringLiteral("no free loopback port"));

    QStringList args;
    if (m_kind == Kind::Radicale) {
        // The outcome converts to false on failure and is handed on unchanged, with its reason.
        if (auto written = writeRadicaleFiles(port); !written)
            return written;
        args = {QStringLiteral("--config"), m_dir.path() + QStringLiteral("/config")};
        m_root = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port));
    } else {
        args = {QStringLiteral("-d"),           m_dir.path() + QStringLiteral("/store"),
                QStringLiteral("--autocreate"), QStringLiteral("-l"),
                QStringLiteral("127.0.0.1"),    QStringLiteral("-p"),
                QString::number(port)};
        m_root = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    }
    m_process.start(exe, args);
    // Tells only that the program was launched. Whether it serves requests is found out below.
    if (!m_process.waitForStarted(30000))
        return Outcome<void>::failure(exe + QStringLiteral(" did not start: ")
                                      + m_process.errorString());
    // A Python server takes a second or two to import itself; a loaded machine many more.
    const bool ready = testutil::waitUntil(
        [&] { return m_process.state() != QProcess::Running || portAnswers(port); }, 60000);
    // The wait also ends when the process dies, so that a bad configuration fails at once and not
    // after a minute. In that case ready is true, and the state has to be looked at again.
    if (!ready || m_process.state() != QProcess::Running) {
        // Gives the process up to a second to finish, so that its last output is in the message.
        m_process.waitForFinished(1000);
        return Outcome<void>::failure(exe + QStringLiteral(" did not listen on its port: ")
                                      + QString::fromLocal8Bit(m_process.readAll()));
    }
    // The answer is not looked at, so a home that already exists does not make start() fail.
    if (m_kind == Kind::Xandikos) {
        // The home is made on the principal's first visit with --autocreate; make sure.
        send("MKCOL", QStringLiteral("/user/calendars/"), {}, {});
    }
    return Outcome<void>::success();
}

void DavServer::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Asks politely first and uses force after ten seconds. With the five seconds after kill(),
    // this blocks for at most about fifteen.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

DavServer::Answer DavServer::send(const QByteArray &verb, const QString &path,
                                  const QByteArray &body, const QByteArray &contentType)
{
    // Replaces the root's path, so the path given must be absolute. setPath() takes it in decoded
    // form: "/a b.ics" is sent as /a%20b.ics, while a "%20" in it would be encoded again.
    QUrl url = m_root;
    url.setPath(path);
    QNetworkRequest request(url);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Sent with the first request, without waiting for the server to ask for it.
    if (m_kind == Kind::Radicale)
        request.setRawHeader("Authorization",
                             "Basic " + (kUser + u':' + kPassword).toUtf8().toBase64());
    QNetworkReply *reply = m_network->sendCustomRequest(request, verb, body);
    const QString fingerprint = m_fingerprint;
    // Connected before control returns to the event loop, so the signal cannot be missed. If the
    // digests differ, nothing is ignored, the handshake fails and the request ends as an error.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [reply, fingerprint](const QList<QSslError> &) {
                         // The test's own certificate, and only that one.
                         if (QString::fromLatin1(reply->sslConfiguration()
                                                     .peerCertificate()
                                                     .digest(QCryptographicHash::Sha256)
                                                     .toHex())
                             == fingerprint)
                             reply->ignoreSslErrors();
                     });
    Answer answer;
    // After a timeout the reply is aborted and the error is set here; the check for an empty error
    // below keeps that text from being overwritten.
    if (!testutil::waitUntil([reply] { return reply->isFinished(); }, 60000)) {
        reply->abort();
        answer.error = QStringLiteral("no answer to ") + QString::fromLatin1(verb);
    }
    // Without an HTTP answer, say on a refused connection, the attribute is invalid and toInt()
    // gives 0, which falls outside 200 to 299 and so counts as a failure.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.etag = reply->rawHeader("ETag");
    if (answer.error.isEmpty() && (answer.status < 200 || answer.status >= 300))
        answer.error = QString::fromLatin1(verb) + u' ' + path + QStringLiteral(": ")
                       + QString::number(answer.status) + u' ' + reply->errorString() + u' '
                       + QString::fromUtf8(reply->readAll().left(500));
    // Must come after the last read from the reply. The object goes when the event loop next gets
    // to it.
    reply->deleteLater();
    return answer;
}

Outcome<void> DavServer::makeCalendar(const QString &path, const QString &displayName,
                                      const QStringList &components)
{
    QString comps;
    for (const QString &c : components)
        comps += QStringLiteral("<C:comp name=\"%1\"/>").arg(c);
    // Both values go in with one arg() call, so a display name such as "50%2" is not filled with
    // the component list. The name is escaped, as "Work & more" would otherwise break the XML; the
    // list is markup already and must not be.
    const QByteArray body = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<C:mkcalendar xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">
 <D:set><D:prop><D:displayname>%1</D:displayname>
  <C:supported-calendar-component-set>%2</C:supported-calendar-component-set>
 </D:prop></D:set>
</C:mkcalendar>)")
                                .arg(displayName.toHtmlEscaped(), comps)
                                .toUtf8();
    const Answer a = send("MKCALENDAR", path, body, "application/xml; charset=utf-8");
    return a.error.isEmpty() ? Outcome<void>::success() : Outcome<void>::failure(a.error);
}

Outcome<QByteArray> DavServer::put(const QString &path, const QByteArray &icalendar)
{
    // The ETag may be empty on success, when the server sends none.
    const Answer a = send("PUT", path, icalendar, "text/calendar; charset=utf-8");
    return a.error.isEmpty() ? Outcome<QByteArray>::success(a.etag)
                             : Outcome<QByteArray>::failure(a.error);
}

Outcome<void> DavServer::remove(const QString &path)
{
    const Answer a = send("DELETE", path, {}, {});
    return a.error.isEmpty() ? Outcome<void>::success() : Outcome<void>::failure(a.error);
}
