/*
 * Runs CalendarFile::read on real files in a temporary folder and checks both of its outcomes: the
 * bytes and the created flag on success, the wording of the reason on refusal. Tables of cases go
 * through one loop of assertions, with expectRefused holding the shared check of a refusal's text.
 * Sockets, FIFOs, modes and links are made with POSIX calls, so the tests need a Unix system. Some
 * cases change state that outlives the read, such as the umask or a folder's mode, and put it back
 * before checking the results.
 */
#include "calendar/calendar_file.h"
#include "tests/support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Googletest builds a new fixture for each test, so each starts with an empty folder of its own,
// and names used in one test cannot collide with those of another. The folder and its contents go
// when the fixture is destroyed.
class CalendarFileTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test writes to paths without a
    // folder behind them.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString at(const QString &name) const { return m_dir.filePath(name); }

    // Returns the full path. The file is closed when the local QFile is destroyed on return, so
    // its bytes are on the file system before a caller reads it. A folder within the name must
    // exist already.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(at(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        EXPECT_EQ(file.write(bytes), bytes.size());
        return file.fileName();
    }

    // The target is stored as given and need not exist, which the dangling and looping links below
    // depend on.
    QString link(const QString &name, const QString &target) const
    {
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(at(name)).constData()),
                  0)
            << std::strerror(errno);
        return at(name);
    }

    QTemporaryDir m_dir;
};

// A refusal must start with the action and the path, as in "cannot read /tmp/x/missing.ics: ", and
// hold the given reason somewhere. Case is ignored, so the expected text need not match the
// capitals of a system message.
void expectRefused(const Outcome<CalendarFile::Contents> &result, const QString &path,
                   const char *verb, const QString &reason)
{
    EXPECT_FALSE(result.ok());
    // An empty path appears as a pair of quotes, since otherwise the message would name nothing.
    const QString shown = path.isEmpty() ? QStringLiteral("\"\"") : QDir::toNativeSeparators(path);
    EXPECT_TRUE(result.reason().startsWith(QStringLiteral("cannot %1 %2: ").arg(verb, shown)))
        << result.reason().toStdString();
    EXPECT_TRUE(result.reason().contains(reason, Qt::CaseInsensitive))
        << result.reason().toStdString();
}

TEST_F(CalendarFileTest, ReadsARegularFileWholeAndAsItIs)
{
    // The length is explicit because the NUL would end a C string early: 15 letters, CR LF, the
    // NUL and three high bytes make 21.
    const QByteArray pattern("BEGIN:VCALENDAR\r\n\0\x80\xff\xfe", 21);
    // Appends whole patterns past the size, then cuts. For 4096, 195 copies give 4095 bytes, so a
    // 196th is added and 4116 is cut to 4096. As 21 shares no factor with a power of two, a block
    // lost or read twice at such a boundary shifts the pattern and shows up in the comparison.
    auto repeated = [&](qsizetype size) {
        QByteArray bytes;
        while (bytes.size() < size)
            bytes += pattern;
        bytes.truncate(size);
        return bytes;
    };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool throughLink;
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"one byte", "x", false},
        {"NUL and high bytes", pattern, false},
        {"a page exactly", repeated(4096), false},
        {"past the reader's first step", repeated(64 * 1024 + 1), false},
        {"a few megabytes", repeated(3 * 1024 * 1024 + 7), false},
        {"through a symbolic link", pattern, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(QStringLiteral("cal%1.ics").arg(++n), c.bytes);
        const QString path = c.throughLink ? link(QStringLiteral("link%1.ics").arg(n), file) : file;
        // Asking for creation must change nothing when the file exists: same bytes, and created
        // stays false.
        for (bool create : {false, true}) {
            const Outcome<CalendarFile::Contents> result = CalendarFile::read(path, create);
            ASSERT_TRUE(result.ok()) << result.reason().toStdString();
            EXPECT_FALSE(result->created);
            EXPECT_EQ(result->bytes.size(), c.bytes.size());
            // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of both
            // arrays.
            EXPECT_TRUE(result->bytes == c.bytes);
        }
    }
}

// Files the system makes up as they are read report a size of 0; what counts is the end.
TEST_F(CalendarFileTest, ReadsToTheEndNotToTheSizeReported)
{
    const QString path = QStringLiteral("/proc/version");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no /proc/version here";
    const QByteArray expected = file.readAll();
    ASSERT_FALSE(expected.isEmpty());
    // The premise of the test: with a true size reported, a reader that trusted the size would
    // pass as well.
    ASSERT_EQ(QFileInfo(path).size(), 0);

    const Outcome<CalendarFile::Contents> result = CalendarFile::read(path, false);
    ASSERT_TRUE(result.ok()) << result.reason().toStdString();
    EXPECT_EQ(result->bytes, expected);
}

TEST_F(CalendarFileTest, CreatesAMissingFileEmptyWhenAsked)
{
    // The umask belongs to the whole process. Fixing it at 022 makes the expected mode 0666 & ~022
    // = 0644 whatever the caller's setting, and it is restored before the first assertion that
    // could leave the test.
    const mode_t mask = ::umask(022);
    const QString path = at(QStringLiteral("new.ics"));

    const Outcome<CalendarFile::Contents> first = CalendarFile::read(path, true);
    ::umask(mask);
    ASSERT_TRUE(first.ok()) << first.reason().toStdString();
    EXPECT_TRUE(first->created);
    EXPECT_TRUE(first->bytes.isEmpty());

    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << "not created";
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "0666 less the umask";

    // Now it is there, and only read.
    const Outcome<CalendarFile::Contents> second = CalendarFile::read(path, true);
    ASSERT_TRUE(second.ok()) << second.reason().toStdString();
    EXPECT_FALSE(second->created);
}

TEST_F(CalendarFileTest, RefusesWhatIsNoCalendarFile)
{
    struct Case
    {
        const char *name;
        // Called in the loop below, so a case's files are made only when its turn comes.
        std::function<QString()> make; // the path to read
        bool create;
        // Only the missing folder expects "create"; the other rows expect "read" even where create
        // is set.
        const char *verb;
        QString reason;
        QString mustNotAppear; // a file a mistaken create would leave
    };
    const QString notRegular = QStringLiteral("not a regular file");
    const Case cases[] = {
        {"missing", [&] { return at("missing.ics"); }, false, "read",
         QStringLiteral("no such file"), at("missing.ics")},
        {"missing folder, created",
         [&] { return at("nowhere/cal.ics"); },
         true,
         "create",
         QStringLiteral("No such file or directory"),
         {}},
        {"a folder",
         [&] {
             QDir(m_dir.path()).mkdir("folder.ics");
             return at("folder.ics");
         },
         true,
         "read",
         notRegular,
         {}},
        {"/dev/zero",
         [] { return QStringLiteral("/dev/zero"); },
         true,
         "read",
         QStringLiteral("character device, not a regular file"),
         {}},
        {"/dev/null", [] { return QStringLiteral("/dev/null"); }, false, "read", notRegular, {}},
        {"a link to /dev/zero",
         [&] { return link("zero.ics", "/dev/zero"); },
         false,
         "read",
         notRegular,
         {}},
        {"a socket",
         [&] {
             const QByteArray name = QFile::encodeName(at("socket.ics"));
             // Zero-filled, so the name copied in is followed by a NUL as long as it is shorter
             // than sun_path.
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             EXPECT_LT(size_t(name.size()), sizeof address.sun_path);
             std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             // Binding creates the socket's file, and closing the descriptor does not remove it,
             // so the read finds a socket nobody listens on.
             EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0)
                 << std::strerror(errno);
             ::close(fd);
             return at("socket.ics");
         },
         true,
         "read",
         QStringLiteral("socket, not a regular file"),
         {}},
        {"a file taken for a folder",
         [&] {
             write("plain.ics", "x");
             return at("plain.ics/cal.ics");
         },
         true,
         "read",
         QStringLiteral("Not a directory"),
         {}},
        {"links in a loop",
         [&] {
             // This link is made while a.ics does not exist yet; the next one closes the loop.
             link("b.ics", at("a.ics"));
             return link("a.ics", at("b.ics"));
         },
         true,
         "read",
         QStringLiteral("Too many levels of symbolic links"),
         {}},
        {"a name too long",
         [&] { return at(QString(300, QChar(u'n'))); },
         true,
         "read",
         QStringLiteral("File name too long"),
         {}},
        {"a link to nowhere", [&] { return link("dangling.ics", at("target.ics")); }, true, "read",
         QStringLiteral("symbolic link"), at("target.ics")},
        {"a name the system's encoding cannot hold",
         [&] { return at(QStringLiteral("bad") + QChar(0xD800) + QStringLiteral(".ics")); }, true,
         "read", QStringLiteral("cannot be represented in the system's encoding"),
         at("bad\xEF\xBF\xBD.ics")},
        {"a NUL inside the name",
         [&] { return at(QStringLiteral("cut") + QChar(0) + QStringLiteral(".ics")); }, true,
         "read", QStringLiteral("NUL"), at("cut")},
        {"an empty name", [] { return QString(); }, true, "read", QStringLiteral("empty"), {}},
        {"larger than any calendar",
         [&] {
             // Made empty, then extended to one byte over the limit, 2147483649, the number the
             // reason must quote.
             const QString path = write("huge.ics", {});
             // Sparse: no disk is used and nothing need be read to refuse it.
             EXPECT_EQ(::truncate(QFile::encodeName(path).constData(), CalendarFile::kMaxBytes + 1),
                       0)
                 << std::strerror(errno);
             return path;
         },
         false,
         "read",
         QStringLiteral("it is 2147483649 bytes"),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make();
        expectRefused(CalendarFile::read(path, c.create), path, c.verb, c.reason);
        // Catches a file created under another name than the one asked for: the target of the
        // dangling link, the name with its lone surrogate turned into U+FFFD (EF BF BD in UTF-8),
        // or the name cut at its NUL.
        if (!c.mustNotAppear.isEmpty()) {
            EXPECT_FALSE(QFileInfo(c.mustNotAppear).exists()) << "a file was created";
        }
    }
}

// The limit itself is still a calendar. Opt-in (--gtest_also_run_disabled_tests): it holds
// 2 GiB in memory.
TEST_F(CalendarFileTest, DISABLED_ReadsAFileExactlyAtTheLimit)
{
    const QString path = write("edge.ics", {});
    // One byte less than the refused huge.ics, so the two tests together fix the limit as
    // inclusive.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), CalendarFile::kMaxBytes), 0)
        << std::strerror(errno);
    const Outcome<CalendarFile::Contents> result = CalendarFile::read(path, false);
    ASSERT_TRUE(result.ok()) << result.reason().toStdString();
    EXPECT_EQ(result->bytes.size(), CalendarFile::kMaxBytes);
}

// Plays the writer should opening the FIFO wait for one, so that the test fails, not hangs.
class FifoWatchdog
{
public:
    explicit FifoWatchdog(const QByteArray &name)
        : m_thread([this, name] {
              // The predicate covers a stop() that comes before the wait begins, as well as
              // spurious wakeups. True means stopped in time; false means ten seconds passed and
              // the reader is taken to be stuck.
              std::unique_lock lock(m_mutex);
              if (m_stopped.wait_for(lock, std::chrono::seconds(10), [this] { return m_done; }))
                  return;
              // Opening the write end releases a reader blocked in its own open. With O_NONBLOCK
              // and no reader present, the call fails instead of blocking this thread, and
              // m_unblocked stays false.
              const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0) {
                  m_unblocked = true;
                  ::close(fd);
              }
          })
    {
    }
    // Destroying a thread that is still joinable would end the program, so it is joined here even
    // when a test leaves early. A second stop() finds nothing to join and returns the same answer.
    ~FifoWatchdog() { stop(); }

    // Whether the reader had to be let go.
    bool stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_stopped.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        // Read without the lock, which is sound because the thread that writes it has been joined.
        return m_unblocked;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_done = false;
    bool m_unblocked = false;
    // Must stay the last member: members are initialised in the order declared, and the thread
    // uses the others as soon as it starts.
    std::thread m_thread;
};

TEST_F(CalendarFileTest, RefusesAFifoWithoutWaitingForAWriter)
{
    const QString path = at("pipe.ics");
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::mkfifo(name.constData(), 0600), 0) << std::strerror(errno);
    for (bool create : {false, true}) {
        SCOPED_TRACE(create ? "create if missing" : "only read");
        // Started before the read, since a read that blocks would never reach a later line.
        FifoWatchdog watchdog(name);
        const Outcome<CalendarFile::Contents> result = CalendarFile::read(path, create);
        EXPECT_FALSE(watchdog.stop()) << "opening waited for a writer";
        expectRefused(result, path, "read", QStringLiteral("FIFO"));
        EXPECT_TRUE(result.reason().contains(QStringLiteral("not a regular file")));
    }
}

// A folder that cannot be entered used to be reported as a missing file.
TEST_F(CalendarFileTest, SaysPermissionDeniedWhereItIs)
{
    struct Case
    {
        const char *name;
        QString chmodded; // what is made inaccessible
        QString path;
    };
    QDir(m_dir.path()).mkdir("locked");
    write("locked/cal.ics", "x");
    write("unreadable.ics", "x");
    // In the second row the file is missing, but without search permission that cannot be known,
    // so the answer must be the denial, not "no such file".
    const Case cases[] = {
        {"a folder without search permission", at("locked"), at("locked/cal.ics")},
        {"a folder without search permission, file missing", at("locked"),
         at("locked/missing.ics")},
        {"a file without read permission", at("unreadable.ics"), at("unreadable.ics")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray chmodded = QFile::encodeName(c.chmodded);
        ASSERT_EQ(::chmod(chmodded.constData(), 0), 0) << std::strerror(errno);
        // Tested while the mode is 0: if access is still granted, the user is exempt from
        // permissions and the case proves nothing.
        const bool bypassed = ::geteuid() == 0 || ::access(chmodded.constData(), R_OK) == 0;
        // Both reads happen before the mode is restored, and the checks and the skip come after
        // it, so the locked folder can be emptied when the fixture is destroyed.
        const Outcome<CalendarFile::Contents> onlyRead = CalendarFile::read(c.path, false);
        const Outcome<CalendarFile::Contents> created = CalendarFile::read(c.path, true);
        ::chmod(chmodded.constData(), 0700);
        if (bypassed)
            GTEST_SKIP() << "permissions do not apply to this user (root?)";
        expectRefused(onlyRead, c.path, "read", QStringLiteral("Permission denied"));
        expectRefused(created, c.path, "read", QStringLiteral("Permission denied"));
    }
}

} // namespace
