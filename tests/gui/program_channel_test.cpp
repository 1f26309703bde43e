/*
 * Runs a whole Program on faked services in a temporary folder and sends it the requests of a
 * later start through an InstanceChannel. The fixture writes complete settings, calls startUp and
 * only then opens the channel. Each request leaves from a second thread while the test's own
 * thread keeps the program running to answer it. The tests then read the effects from the log
 * file, the Preferences window and the count of exit calls.
 */
#include "app/instance_channel.h"
#include "gui/preferences_window.h"
#include "gui/program.h"
#include "gui/program_channel.h"
#include "tests/support/fakes/fake_alert_opener.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/fakes/fake_file_dialog.h"
#include "tests/support/fakes/fake_message_boxes.h"
#include "tests/support/fakes/fake_run_at_startup.h"
#include "tests/support/fakes/fake_secret_store.h"
#include "tests/support/test_util.h"

#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Holds no events, so a load succeeds and logs its line without giving an alarm.
const QByteArray kCalendar = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";

// A running program in a temporary folder, with its channel open, and what later starts ask
// of it.
class ProgramChannelTest : public ::testing::Test
{
protected:
    ProgramChannelTest()
        : program(ProgramPaths::forFolder(dir.path()),
                  ProgramServices{clock, boxes, runAtStartup, fileDialog, alerts, secrets},
                  [this] { ++exits; })
    {
        testutil::writeAll(dir.filePath("home.ics"), kCalendar);
        testutil::writeAll(
            dir.filePath("brindlecap.txt"),
            (dir.filePath("home.ics") + "\r\nmail.example\r\nme@example\r\n").toUtf8());
        program.startUp();
        channel = openProgramChannel(program);
    }

    // Keeps the text after the first "] " of each line, so the time stamp stays out of the
    // comparisons. SkipEmptyParts drops the empty piece behind the last line end.
    QStringList logLines() const
    {
        QStringList out;
        const QString text = QString::fromUtf8(testutil::readAll(dir.filePath("brindlecap.log")));
        for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            out << line.mid(line.indexOf(QStringLiteral("] ")) + 2);
        return out;
    }

    // A later start's request, from a thread of its own while this one runs the program.
    Outcome<InstanceChannel::Answer> ask(InstanceChannel::Request request)
    {
        // Worked out on this thread and copied into the task, so the sender thread does not touch
        // program.
        const QString name = InstanceChannel::nameFor(program.paths().lockFolder);
        std::packaged_task<Outcome<InstanceChannel::Answer>()> task(
            [name, request] { return InstanceChannel::send(name, request, 10000); });
        auto answer = task.get_future();
        std::thread sender(std::move(task));
        // This has to come before the join: the sender waits for an answer that this thread gives
        // while it waits here, so joining first would leave the request unanswered.
        testutil::waitUntil(
            [&answer] {
                return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            },
            15000);
        sender.join();
        return answer.get();
    }

    QTemporaryDir dir;
    FakeClock clock;
    FakeMessageBoxes boxes;
    FakeRunAtStartup runAtStartup;
    FakeSecretStore secrets;
    FakeFileDialog fileDialog;
    FakeAlertOpener alerts;
    int exits = 0;
    Program program;
    // Declared after program, so it is destroyed before the program it was opened on.
    std::unique_ptr<InstanceChannel> channel;
};

TEST_F(ProgramChannelTest, RequestsTakeTheTrayMenusWays)
{
    ASSERT_TRUE(channel->isListening()) << logLines().join('\n').toStdString();
    ASSERT_EQ(logLines(),
              (QStringList{"BRINDLECAP STARTED", "RELOADED CALENDAR DATA INTO MEMORY"}));

    // The start logged two lines, so the reload's line is the third, index 2. It is polled for, as
    // the answer alone does not show that the work is finished.
    ASSERT_TRUE(ask(InstanceChannel::Request::Reload).ok());
    EXPECT_TRUE(testutil::waitUntil([this] { return logLines().size() == 3; }));
    EXPECT_EQ(logLines().value(2), "RELOADED CALENDAR DATA INTO MEMORY");

    ASSERT_NE(program.preferences(), nullptr);
    EXPECT_FALSE(program.preferences()->isVisible());
    ASSERT_TRUE(ask(InstanceChannel::Request::Preferences).ok());
    EXPECT_TRUE(testutil::waitUntil([this] { return program.preferences()->isVisible(); }));
    program.preferences()->hide();

    ASSERT_TRUE(ask(InstanceChannel::Request::Quit).ok());
    EXPECT_TRUE(testutil::waitUntil([this] { return exits == 1; }));
    EXPECT_TRUE(program.hasEnded());
    EXPECT_EQ(logLines().last(), "SHUTTING DOWN...");
}

// The offscreen platform has no notification area: a plain second start opens the window.
TEST_F(ProgramChannelTest, APlainSecondStartOpensPreferencesWithoutATrayIcon)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    ASSERT_TRUE(program.trayIcon().isAdded());
    EXPECT_FALSE(program.trayIcon().isShown());
    const Outcome<InstanceChannel::Answer> answer = ask(InstanceChannel::Request::Show);
    ASSERT_TRUE(answer.ok()) << answer.reason().toStdString();
    EXPECT_EQ(answer.value(), InstanceChannel::Answer::Done);
    EXPECT_TRUE(testutil::waitUntil([this] { return program.preferences()->isVisible(); }));
}

} // namespace
