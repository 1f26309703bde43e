#include "app/instance_channel.h"

#include "platform/activity_logger.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <optional>

namespace {

// Starts that have connected and not yet been answered; more at once is no user's doing.
constexpr qsizetype kMaxConnections = 8;
// A Unix socket's path must fit in sockaddr_un (108 bytes on Linux, 104 elsewhere).
constexpr qsizetype kMaxSocketPath = 100;

const QByteArray kDoneAnswer = QByteArrayLiteral("ok");
const QByteArray kTrayAnswer = QByteArrayLiteral("tray");

constexpr InstanceChannel::Request kRequests[] = {
    InstanceChannel::Request::Preferences,
    InstanceChannel::Request::Reload,
    InstanceChannel::Request::Quit,
    InstanceChannel::Request::Show,
};

std::optional<InstanceChannel::Request> requestFor(const QByteArray &line)
{
    for (InstanceChannel::Request request : kRequests) {
        if (line == InstanceChannel::word(request))
            return request;
    }
    return std::nullopt;
}

} // namespace

QByteArray InstanceChannel::word(Request request)
{
    switch (request) {
    case Request::Preferences:
        return QByteArrayLiteral("preferences");
    case Request::Reload:
        return QByteArrayLiteral("reload");
    case Request::Quit:
        return QByteArrayLiteral("quit");
    case Request::Show:
        return QByteArrayLiteral("show");
    }
    return QByteArray();
}

QString InstanceChannel::nameFor(const QString &settingsFolder)
{
    // The same folder reached through a link is the same settings.
    const QFileInfo info(settingsFolder);
    const QString canonical = info.canonicalFilePath();
    const QString folder =
        canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    const QString name =
        QStringLiteral("brindlecap-")
        + QString::fromLatin1(
            QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
#ifdef Q_OS_UNIX
    // The user's runtime folder is the user's alone; the temporary folder, where a bare name
    // would go, is shared with every other user, who could take the name first.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        const QString path = QDir(runtime).filePath(name);
        if (path.toLocal8Bit().size() <= kMaxSocketPath)
            return path;
    }
#endif
    return name;
}

InstanceChannel::InstanceChannel(QString name, ActivityLogger &log,
                                 std::function<bool()> trayIconShown, QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_log(log),
      m_trayIconShown(std::move(trayIconShown))
{
}

InstanceChannel::~InstanceChannel() = default;

Outcome<void> InstanceChannel::listen(int requestTimeoutMs)
{
    m_requestTimeoutMs = requestTimeoutMs;
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so whatever still stands under the name was left by a copy that is
    // gone (killed, or a power cut). No removal is needed for it: on Unix the user-only listen
    // makes its socket aside and renames it over the name, and a Windows pipe goes with its
    // process.
    if (!m_server->listen(m_name)) {
        const QString reason = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return Outcome<void>::failure(reason);
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return Outcome<void>::success();
}

bool InstanceChannel::isListening() const { return m_server && m_server->isListening(); }

void InstanceChannel::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (m_pending.size() >= kMaxConnections) {
            m_log.writeLog(
                QStringLiteral("a request from another start was dropped: too many at once"));
            socket->abort();
            continue;
        }
        m_pending.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            if (m_pending.contains(socket))
                drop(socket, QStringLiteral("it ended before its request"));
        });
        // A start that connects and says nothing must not hold a place for ever.
        QTimer::singleShot(m_requestTimeoutMs, socket, [this, socket] {
            if (m_pending.contains(socket))
                drop(socket, QStringLiteral("no request came in time"));
        });
        // What came with the connection is there already.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void InstanceChannel::readFrom(QLocalSocket *socket)
{
    auto pending = m_pending.find(socket);
    if (pending == m_pending.end())
        return;
    QByteArray &buffer = pending.value();
    // One byte past the bound tells a message that is too long from one that just fits.
    buffer += socket->read(kMaxMessage + 1 - buffer.size());
    if (buffer.size() > kMaxMessage) {
        drop(socket, QStringLiteral("it is longer than %1 bytes").arg(kMaxMessage));
        return;
    }
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0)
        return;
    if (end + 1 != buffer.size()) {
        drop(socket, QStringLiteral("more than one line"));
        return;
    }
    const std::optional<Request> request = requestFor(buffer.left(end));
    if (!request) {
        // The line itself stays out of the log: it is anybody's text.
        drop(socket, QStringLiteral("not a request this program knows"));
        return;
    }
    act(socket, *request);
}

void InstanceChannel::drop(QLocalSocket *socket, const QString &why)
{
    m_pending.remove(socket);
    m_log.writeLog(QStringLiteral("a request from another start was dropped: ") + why);
    socket->abort();
    socket->deleteLater();
}

void InstanceChannel::act(QLocalSocket *socket, Request request)
{
    m_pending.remove(socket);
    const bool trayAnswers = request == Request::Show && m_trayIconShown && m_trayIconShown();
    socket->write((trayAnswers ? kTrayAnswer : kDoneAnswer) + '\n');
    socket->flush();
    socket->disconnectFromServer();
    if (trayAnswers)
        return;
    // After the answer has gone: closing ends the program, and the Preferences window's
    // checks may wait for the user.
    QTimer::singleShot(0, this, [this, request] {
        switch (request) {
        case Request::Preferences:
        case Request::Show:
            emit preferencesRequested();
            break;
        case Request::Reload:
            emit reloadRequested();
            break;
        case Request::Quit:
            emit quitRequested();
            break;
        }
    });
}

Outcome<InstanceChannel::Answer> InstanceChannel::send(const QString &name, Request request,
                                                       int timeoutMs)
{
    using Result = Outcome<Answer>;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError:
            return Result::failure(QStringLiteral("Brindlecap is not running"));
        default:
            return Result::failure(QStringLiteral("the running Brindlecap could not be reached: ")
                                   + socket.errorString());
        }
    }
    socket.write(word(request) + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return Result::failure(QStringLiteral("the running Brindlecap took no request: ")
                               + socket.errorString());
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= kMaxMessage) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer += socket.read(kMaxMessage + 1 - answer.size());
    }
    if (answer == kDoneAnswer + '\n')
        return Result::success(Answer::Done);
    if (request == Request::Show && answer == kTrayAnswer + '\n')
        return Result::success(Answer::TrayIconShown);
    if (answer.isEmpty())
        return Result::failure(QStringLiteral("the running Brindlecap did not answer"));
    return Result::failure(QStringLiteral("the running Brindlecap gave an answer this start does "
                                          "not understand"));
}
