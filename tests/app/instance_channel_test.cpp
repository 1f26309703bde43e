#include "app/instance_channel.h"
#include "tests/support/recording_log.h"
#include "tests/support/test_util.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <future>
#include <gtest/gtest.h>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

using Request = InstanceChannel::Request;
using Answer = InstanceChannel::Answer;

const QString kDropped = QStringLiteral("a request from another start was dropped: ");

// A channel of its own in a folder of its own, and what it made the program do.
struct Running
{
    explicit Running(bool trayIconShown = false)
        : channel(InstanceChannel::nameFor(folder.path()), log, [this] { return trayShown; }),
          trayShown(trayIconShown)
    {
    }

    int acted() const { return int(preferences.count() + reload.count() + quit.count()); }

    QTemporaryDir folder;
    RecordingLog log;
    InstanceChannel channel;
    bool trayShown;
    QSignalSpy preferences{&channel, &InstanceChannel::preferencesRequested};
    QSignalSpy reload{&channel, &InstanceChannel::reloadRequested};
    QSignalSpy quit{&channel, &InstanceChannel::quitRequested};
};

// A later start's request, sent from a thread of its own while this one runs the channel's
// events (the sending start blocks, as the real one does).
Outcome<Answer> sendFromAnotherStart(const QString &name, Request request)
{
    std::packaged_task<Outcome<Answer>()> task(
        [name, request] { return InstanceChannel::send(name, request, 10000); });
    std::future<Outcome<Answer>> answer = task.get_future();
    std::thread sender(std::move(task));
    const bool answered = testutil::waitUntil(
        [&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        15000);
    sender.join();
    EXPECT_TRUE(answered);
    return answer.get();
}

// Writes raw bytes to the channel, then waits until the running copy hangs up; what it
// answered.
QByteArray writeRaw(const QString &name, const QByteArray &bytes, bool closeAfter = false)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    EXPECT_TRUE(
        testutil::waitUntil([&socket] { return socket.state() == QLocalSocket::ConnectedState; }));
    socket.write(bytes);
    socket.flush();
    if (closeAfter) {
        socket.disconnectFromServer();
        testutil::waitUntil([&socket] { return socket.state() == QLocalSocket::UnconnectedState; });
        return QByteArray();
    }
    QByteArray answer;
    EXPECT_TRUE(testutil::waitUntil([&] {
        answer += socket.readAll();
        return socket.state() == QLocalSocket::UnconnectedState;
    })) << "the running copy kept the connection open";
    return answer + socket.readAll();
}

TEST(InstanceChannelTest, EachRequestIsActedOnOnce)
{
    struct Row
    {
        Request request;
        QSignalSpy Running::*spy;
    } rows[] = {
        {Request::Preferences, &Running::preferences},
        {Request::Reload, &Running::reload},
        {Request::Quit, &Running::quit},
    };
    for (const Row &row : rows) {
        const QByteArray word = InstanceChannel::word(row.request);
        Running running;
        ASSERT_TRUE(running.channel.listen().ok());
        const Outcome<Answer> answer =
            sendFromAnotherStart(InstanceChannel::nameFor(running.folder.path()), row.request);
        ASSERT_TRUE(answer.ok()) << word.constData() << ": " << (answer.reason()).toStdString();
        EXPECT_EQ(answer.value(), Answer::Done) << word.constData();
        QSignalSpy &spy = running.*row.spy;
        EXPECT_TRUE(testutil::waitUntil([&spy] { return spy.count() > 0; })) << word.constData();
        // Nothing more comes of it later.
        testutil::waitUntil([] { return false; }, 200);
        EXPECT_EQ(spy.count(), 1) << word.constData();
        EXPECT_EQ(running.acted(), 1) << word.constData();
        EXPECT_TRUE(running.log.lines.isEmpty()) << (running.log.lines.join('\n')).toStdString();
    }
}

// A plain second start opens the Preferences window where there is no tray icon to reach the
// program by, and leaves it to the tray icon where one stands.
TEST(InstanceChannelTest, APlainStartOpensPreferencesOnlyWithoutATrayIcon)
{
    for (const bool trayShown : {false, true}) {
        Running running(trayShown);
        ASSERT_TRUE(running.channel.listen().ok());
        const Outcome<Answer> answer =
            sendFromAnotherStart(InstanceChannel::nameFor(running.folder.path()), Request::Show);
        ASSERT_TRUE(answer.ok()) << (answer.reason()).toStdString();
        EXPECT_EQ(answer.value(), trayShown ? Answer::TrayIconShown : Answer::Done) << trayShown;
        testutil::waitUntil([&running] { return running.acted() > 0; }, trayShown ? 300 : 5000);
        EXPECT_EQ(running.preferences.count(), trayShown ? 0 : 1) << trayShown;
        EXPECT_EQ(running.acted(), trayShown ? 0 : 1) << trayShown;
    }
}

// Any program of the user's may write to the channel: what is not exactly one known request
// is dropped, logged with why, and never acted on.
TEST(InstanceChannelTest, WhatIsNotARequestIsDroppedWithALogLine)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
        bool closeAfter;
        const char *why;
    } rows[] = {
        {"UnknownWord", "open\n", false, "not a request"},
        {"WordInOtherCase", "Reload\n", false, "not a request"},
        {"WordWithCarriageReturn", "quit\r\n", false, "not a request"},
        {"WordWithSpace", " reload\n", false, "not a request"},
        {"EmptyLine", "\n", false, "not a request"},
        {"Garbage", QByteArray("\x00\xff\x1b[2J\n", 7), false, "not a request"},
        {"TwoLines", "reload\nquit\n", false, "more than one line"},
        {"LongerThanTheBound", QByteArray(InstanceChannel::kMaxMessage + 1, 'r'), false,
         "longer than 64 bytes"},
        {"KnownWordPaddedPastTheBound",
         "reload" + QByteArray(InstanceChannel::kMaxMessage, ' ') + "\n", false,
         "longer than 64 bytes"},
        {"Huge", QByteArray(1 << 20, 'q'), false, "longer than 64 bytes"},
        {"WordWithoutItsLineEnd", "reload", true, "ended before its request"},
    };
    for (const Row &row : rows) {
        Running running;
        ASSERT_TRUE(running.channel.listen().ok());
        const QByteArray answer =
            writeRaw(InstanceChannel::nameFor(running.folder.path()), row.bytes, row.closeAfter);
        EXPECT_TRUE(answer.isEmpty()) << row.name << ": " << answer.constData();
        EXPECT_TRUE(testutil::waitUntil([&running] { return !running.log.lines.isEmpty(); }))
            << row.name;
        testutil::waitUntil([] { return false; }, 100);
        ASSERT_EQ(running.log.lines.size(), 1)
            << row.name << (running.log.lines.join('\n')).toStdString();
        EXPECT_TRUE(running.log.lines[0].startsWith(kDropped)) << row.name;
        EXPECT_TRUE(running.log.lines[0].contains(QLatin1StringView(row.why)))
            << row.name << ": " << (running.log.lines[0]).toStdString();
        EXPECT_EQ(running.acted(), 0) << row.name;
    }
}

TEST(InstanceChannelTest, ARequestInPiecesIsOneRequest)
{
    Running running;
    ASSERT_TRUE(running.channel.listen().ok());
    QLocalSocket socket;
    socket.connectToServer(InstanceChannel::nameFor(running.folder.path()));
    ASSERT_TRUE(
        testutil::waitUntil([&socket] { return socket.state() == QLocalSocket::ConnectedState; }));
    socket.write("rel");
    socket.flush();
    testutil::waitUntil([] { return false; }, 100);
    socket.write("oad\n");
    socket.flush();
    QByteArray answer;
    EXPECT_TRUE(testutil::waitUntil([&] {
        answer += socket.readAll();
        return answer.contains('\n');
    }));
    EXPECT_EQ(answer, "ok\n");
    EXPECT_TRUE(testutil::waitUntil([&running] { return running.reload.count() == 1; }));
    EXPECT_EQ(running.acted(), 1);
}

// A start that connects and says nothing gives up its place after a while, and the channel
// still takes requests after it.
TEST(InstanceChannelTest, ASilentConnectionIsDroppedInTime)
{
    Running running;
    ASSERT_TRUE(running.channel.listen(300).ok());
    const QString name = InstanceChannel::nameFor(running.folder.path());
    QLocalSocket silent;
    silent.connectToServer(name);
    EXPECT_TRUE(testutil::waitUntil(
        [&silent] { return silent.state() == QLocalSocket::UnconnectedState; }, 10000))
        << "the silent connection was kept";
    ASSERT_EQ(running.log.lines.size(), 1) << (running.log.lines.join('\n')).toStdString();
    EXPECT_EQ(running.log.lines[0], kDropped + QStringLiteral("no request came in time"));
    const Outcome<Answer> answer = sendFromAnotherStart(name, Request::Reload);
    EXPECT_TRUE(answer.ok()) << (answer.reason()).toStdString();
    EXPECT_TRUE(testutil::waitUntil([&running] { return running.reload.count() == 1; }));
}

TEST(InstanceChannelTest, ConnectionsBeyondAFewAtOnceAreDropped)
{
    Running running;
    ASSERT_TRUE(running.channel.listen().ok());
    const QString name = InstanceChannel::nameFor(running.folder.path());
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 9; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(name);
    }
    EXPECT_TRUE(testutil::waitUntil([&running] { return !running.log.lines.isEmpty(); }));
    EXPECT_EQ(running.log.lines, QStringList{kDropped + QStringLiteral("too many at once")});
}

TEST(InstanceChannelTest, NoCopyRunningIsAReason)
{
    QTemporaryDir folder;
    const Outcome<Answer> answer =
        InstanceChannel::send(InstanceChannel::nameFor(folder.path()), Request::Reload, 3000);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.reason(), QStringLiteral("Brindlecap is not running"));
}

// The settings folder names the channel: two folders, two channels; one folder reached by
// two paths, one channel.
TEST(InstanceChannelTest, TheNameFollowsTheSettingsFolder)
{
    QTemporaryDir one, two;
    EXPECT_NE(InstanceChannel::nameFor(one.path()), InstanceChannel::nameFor(two.path()));
    EXPECT_EQ(InstanceChannel::nameFor(one.path()),
              InstanceChannel::nameFor(one.path() + QStringLiteral("/sub/..")));
    EXPECT_EQ(InstanceChannel::nameFor(one.path()), InstanceChannel::nameFor(one.path()));
#ifdef Q_OS_UNIX
    const QString link = two.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(one.path(), link));
    EXPECT_EQ(InstanceChannel::nameFor(link), InstanceChannel::nameFor(one.path()));

    // In the user's own runtime folder where there is one, not in the shared temporary folder.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", two.path().toLocal8Bit());
    const QString inRuntime = InstanceChannel::nameFor(one.path());
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_TRUE(inRuntime.startsWith(two.path() + u'/')) << (inRuntime).toStdString();
#endif
}

#ifdef Q_OS_UNIX
// What a copy killed with SIGKILL leaves: the socket file under the channel's name, with
// nobody listening behind it.
bool leaveStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.size() >= qsizetype(sizeof(address.sun_path))) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
                       && ::listen(fd, 1) == 0;
    ::close(fd);
    return bound;
}

// The channel removes nothing before it listens: its user-only listen takes the name over. A
// channel listening without that option fails here.
TEST(InstanceChannelTest, ANameLeftByAKilledCopyIsTakenOver)
{
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    Running running;
    const QString name = InstanceChannel::nameFor(running.folder.path());
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
    ASSERT_TRUE(name.startsWith(runtime.path()));
    ASSERT_TRUE(leaveStaleSocket(name));
    // The name is taken indeed: a server that does not take it over cannot listen there.
    {
        QLocalServer plain;
        ASSERT_FALSE(plain.listen(name));
    }
    EXPECT_EQ(InstanceChannel::send(name, Request::Reload, 3000).reason(),
              QStringLiteral("Brindlecap is not running"));

    const Outcome<void> listening = running.channel.listen();
    ASSERT_TRUE(listening.ok()) << (listening.reason()).toStdString();
    const Outcome<Answer> answer = sendFromAnotherStart(name, Request::Quit);
    ASSERT_TRUE(answer.ok()) << (answer.reason()).toStdString();
    EXPECT_TRUE(testutil::waitUntil([&running] { return running.quit.count() == 1; }));
    EXPECT_TRUE(running.log.lines.isEmpty()) << (running.log.lines.join('\n')).toStdString();
}

// Only the user who runs the program may open its channel.
TEST(InstanceChannelTest, OnlyTheUserMayConnect)
{
    Running running;
    ASSERT_TRUE(running.channel.listen().ok());
    const QString name = InstanceChannel::nameFor(running.folder.path());
    QLocalSocket probe;
    probe.connectToServer(name);
    ASSERT_TRUE(probe.waitForConnected(3000));
    const QString path = probe.fullServerName();
    probe.abort();
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & others, QFile::Permissions()) << (path).toStdString();
}
#endif

} // namespace
