// remote_bench: what a refresh of a remote calendar costs when nothing changed on the server.
//
//     remote_bench [--events 10000] [--repeat 15] [--dir DIR]
//                  [--source subscription|caldav|both]
//
// It writes the bench's standard calendar with that many events and tasks and reads it the two
// ways the program reads a calendar over the network, each from a server on loopback in a
// process of its own, so that the server's work is not charged to the refresh:
// - a subscription (Subscription) to the calendar as one .ics, served by this program run
//   again as a small web server with an ETag (see feed_server.h), which counts the requests
//   and the bytes of their answers;
// - a CalDAV collection (CalDavCalendar) on a Radicale started with its storage in the
//   temporary folder, plain http without sign-in; the events go in with one PUT of the whole
//   calendar to the collection's path before anything is timed; the requests are the
//   calendar's own count of its exchanges. Without Radicale installed this part is skipped,
//   saying so.
// For each it times the first read (requests, bytes, the process's CPU time and the wall time)
// and then --repeat refreshes while the server's data stays the same. The target: each
// unchanged refresh costs one request (a 304 for the subscription; an unchanged sync-token or
// ctag for CalDAV) and keeps the snapshot's generation, so that its texts are not read again.
// The exit status is 1 when a target is missed, 2 when the bench cannot run.

#include "platform/clock.h"
#include "remote/caldav_calendar.h"
#include "remote/http_fetcher.h"
#include "remote/subscription.h"
#include "tools/bench/calendar_text.h"
#include "tools/bench/feed_server.h"
#include "tools/bench/remote_options.h"
#include "tools/bench/remote_report.h"
#include "tools/bench/remote_timing.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace bench;

namespace {

// How long the servers may take to start, and Radicale to store the calendar.
constexpr int kStartMs = 60000;
constexpr int kUploadMs = 15 * 60 * 1000;

// The bench's own bounds: the first read of a large collection from a Python server on a busy
// machine may take longer than the program's two minutes.
HttpFetcher::Limits benchLimits()
{
    HttpFetcher::Limits limits;
    limits.totalMs = 15 * 60 * 1000;
    return limits;
}

// Stops a server of the bench when the bench is done with it, however it ends.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The feed's server, this program run again; its lines are counted as requests.
class FeedServer
{
public:
    ~FeedServer() { stop(m_process); }

    std::optional<quint16> start(const QString &file)
    {
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(kServeFlag), file});
        if (!m_process.waitForStarted(kStartMs))
            return std::nullopt;
        QDeadlineTimer deadline(kStartMs);
        while (!m_process.canReadLine() && !deadline.hasExpired()
               && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(int(deadline.remainingTime()));
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("port "))
            return std::nullopt;
        const quint16 port = line.mid(5).toUShort();
        return port ? std::optional<quint16>(port) : std::nullopt;
    }

    // The requests answered since the last call. The server says each before it answers, so
    // that its line is in the pipe by the time the client has the answer.
    Exchanges counted()
    {
        m_process.waitForReadyRead(50);
        Exchanges e;
        e.bytes = 0;
        e.notModified = 0;
        while (m_process.canReadLine()) {
            const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
            if (words.value(0) != "request")
                continue;
            ++e.requests;
            e.notModified += words.value(1) == "304" ? 1 : 0;
            e.bytes += words.value(2).toLongLong();
        }
        return e;
    }

private:
    QProcess m_process;
};

// A Radicale on a free loopback port, storing in folder, plain http without sign-in: only this
// machine's programs reach it, for as long as the bench runs.
class Radicale
{
public:
    ~Radicale() { stop(m_process); }

    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("radicale")); }

    // Empty on success, else why not.
    QString start(const QString &folder)
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return QStringLiteral("no free loopback port");
            port = probe.serverPort();
        }
        const QString config = folder + QStringLiteral("/config");
        QFile out(config);
        const QByteArray text = QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n"
                                               "timeout = 900\nmax_content_length = 1000000000\n"
                                               "[auth]\ntype = none\n"
                                               "[rights]\ntype = authenticated\n"
                                               "[storage]\nfilesystem_folder = %2/collections\n"
                                               "[logging]\nlevel = warning\n")
                                    .arg(port)
                                    .arg(folder)
                                    .toUtf8();
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            return QStringLiteral("cannot write ") + config;
        out.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program(), {QStringLiteral("--config"), config});
        if (!m_process.waitForStarted(kStartMs))
            return QStringLiteral("radicale did not start: ") + m_process.errorString();
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(500))
                break;
            if (m_process.state() != QProcess::Running || waited.elapsed() > kStartMs)
                return QStringLiteral("radicale did not listen: ")
                       + QString::fromLocal8Bit(m_process.readAll());
            QThread::msleep(100);
        }
        m_root = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        return QString();
    }

    // Through the server's protocol; empty on success, else why not.
    QString send(const QByteArray &verb, const QString &path, const QByteArray &body)
    {
        QUrl url = m_root;
        url.setPath(path);
        QNetworkRequest request(url);
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, "text/calendar; charset=utf-8");
        request.setTransferTimeout(kUploadMs);
        QNetworkReply *reply = m_network.sendCustomRequest(request, verb, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QString error;
        if (status < 200 || status >= 300)
            error = QString::fromLatin1(verb) + u' ' + path + QStringLiteral(": ")
                    + QString::number(status) + u' ' + reply->errorString();
        reply->deleteLater();
        return error;
    }

    QUrl root() const { return m_root; }

private:
    QProcess m_process;
    QUrl m_root;
    QNetworkAccessManager m_network;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], kServeFlag) == 0)
        return serveFeed(argc, argv);

    QCoreApplication app(argc, argv);
    RemoteOptions options;
    if (!parseRemoteOptions(app.arguments().mid(1), &options)) {
        std::fputs(kRemoteUsage, stderr);
        return 2;
    }
    QTemporaryDir tempDir;
    const QString dir = options.dir.isEmpty() ? tempDir.path() : options.dir;
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "remote_bench: cannot make %s\n", qPrintable(dir));
        return 2;
    }
    // A first read must find nothing kept from an earlier run in the same folder.
    for (const char *kept : {"state-subscription", "state-caldav", "radicale"})
        QDir(dir + u'/' + QLatin1String(kept)).removeRecursively();
    const QByteArray text = standardCalendarText(options.events);
    const QString feedPath = QStringLiteral("%1/feed-%2.ics").arg(dir).arg(options.events);
    {
        QFile out(feedPath);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || out.write(text) != text.size()) {
            std::fprintf(stderr, "remote_bench: cannot write %s\n", qPrintable(feedPath));
            return 2;
        }
    }

    SystemClock clock;
    HttpFetcher fetcher;
    fetcher.setLimits(benchLimits());
    std::vector<RemoteTiming> timings;
    printRemotePreamble(options.events, text.size(), options.repeat);

    if (options.subscription) {
        FeedServer server;
        const std::optional<quint16> port = server.start(feedPath);
        if (!port) {
            std::fputs("remote_bench: the feed's server did not start\n", stderr);
            return 2;
        }
        Subscription::Source source;
        source.address = QStringLiteral("http://127.0.0.1:%1/calendar.ics").arg(*port);
        Subscription subscription(source, fetcher, dir + QStringLiteral("/state-subscription"),
                                  clock);
        timings.push_back(timeRefreshes(subscription, "subscription", options.events,
                                        options.repeat, [&] { return server.counted(); }));
        printRemoteTiming(timings.back());
    }

    if (options.caldav) {
        const QString radicaleDir = dir + QStringLiteral("/radicale");
        Radicale radicale;
        if (Radicale::program().isEmpty()) {
            printRemoteSkipped("caldav", "radicale is not installed");
        } else if (!QDir().mkpath(radicaleDir)) {
            std::fprintf(stderr, "remote_bench: cannot make %s\n", qPrintable(radicaleDir));
            return 2;
        } else if (const QString notStarted = radicale.start(radicaleDir); !notStarted.isEmpty()) {
            std::fprintf(stderr, "remote_bench: %s\n", qPrintable(notStarted));
            return 2;
        } else {
            // Radicale keeps the parent of a collection as a plain folder; one PUT of the
            // whole calendar then makes the collection with an item for each component.
            QString why = radicale.send("MKCOL", QStringLiteral("/bench/"), {});
            if (why.isEmpty())
                why = radicale.send("PUT", QStringLiteral("/bench/calendar/"), text);
            if (!why.isEmpty()) {
                std::fprintf(stderr, "remote_bench: radicale: %s\n", qPrintable(why));
                return 2;
            }
            CalDavCalendar::Source source;
            QUrl address = radicale.root();
            address.setPath(QStringLiteral("/bench/calendar/"));
            source.address = address.toString();
            CalDavCalendar calendar(source, fetcher, dir + QStringLiteral("/state-caldav"), clock);
            timings.push_back(
                timeRefreshes(calendar, "caldav", options.events, options.repeat, [&] {
                    Exchanges e;
                    e.requests = calendar.exchangesOfLastRefresh();
                    return e;
                }));
            printRemoteTiming(timings.back());
        }
    }

    return printRemoteTargets(timings) ? 0 : 1;
}
