#include "gui/tray_notification_sink.h"

#include <QCoreApplication>
#include <QList>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>
#include <utility>

namespace {

using Token = NotificationSink::Token;

// Balloons on an icon that is never shown: whether it can show them is the test's to say.
class TrayNotificationSinkTest : public ::testing::Test
{
protected:
    TrayNotificationSinkTest() : sink([this](const QSystemTrayIcon &) { return canShow; }) {}

    NotificationSink::ResponseHandler record()
    {
        return [this](Token token, NotificationResponse response) {
            responses.append({token, response});
        };
    }

    static void processEvents() { QCoreApplication::processEvents(); }

    bool canShow = true;
    QSystemTrayIcon icon;
    TrayNotificationSink sink;
    QList<std::pair<Token, NotificationResponse>> responses;
};

TEST_F(TrayNotificationSinkTest, ShowsNothingWithoutAnIconOrWhereItCannotShowBalloons)
{
    EXPECT_FALSE(sink.isAvailable());
    EXPECT_EQ(sink.show("Dentist", "10:00", "No mail", record()), 0u);
    sink.setTrayIcon(&icon);
    EXPECT_TRUE(sink.isAvailable());
    canShow = false;
    EXPECT_FALSE(sink.isAvailable());
    EXPECT_EQ(sink.show("Dentist", "10:00", "No mail", record()), 0u);
    processEvents();
    EXPECT_TRUE(responses.isEmpty());
}

TEST_F(TrayNotificationSinkTest, ANewBalloonClosesTheOneBeforeItAndAClickClosesTheLast)
{
    sink.setTrayIcon(&icon);
    const Token first = sink.show("Dentist", "10:00", "", record());
    ASSERT_NE(first, 0u);
    const Token second = sink.show("Review", "10:05", "Alert Sent To: a@x", record());
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    // Never from within show(): only from the event loop.
    EXPECT_TRUE(responses.isEmpty());
    processEvents();
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses[0], std::make_pair(first, NotificationResponse::Closed));

    emit icon.messageClicked();
    processEvents();
    ASSERT_EQ(responses.size(), 2);
    EXPECT_EQ(responses[1], std::make_pair(second, NotificationResponse::Closed));
    // Once for each balloon: a second click finds none shown.
    emit icon.messageClicked();
    processEvents();
    EXPECT_EQ(responses.size(), 2);
}

TEST_F(TrayNotificationSinkTest, ABalloonClosedByTheProgramCallsNoHandler)
{
    sink.setTrayIcon(&icon);
    const Token shown = sink.show("Dentist", "10:00", "", record());
    sink.close(shown);
    emit icon.messageClicked();
    // Replaced after the program closed it: nothing to tell either.
    const Token next = sink.show("Review", "10:05", "", record());
    sink.close(next);
    sink.close(12345); // unknown: ignored
    // Replaced by another, then closed by the program before the loop told of it.
    const Token replaced = sink.show("Budget", "10:10", "", record());
    sink.show("Standup", "10:15", "", {});
    sink.close(replaced);
    processEvents();
    EXPECT_TRUE(responses.isEmpty());
}

TEST_F(TrayNotificationSinkTest, AnotherIconTakesOverTheClicks)
{
    QSystemTrayIcon other;
    sink.setTrayIcon(&icon);
    sink.setTrayIcon(&other);
    const Token shown = sink.show("Dentist", "10:00", "", record());
    emit icon.messageClicked();
    processEvents();
    EXPECT_TRUE(responses.isEmpty());
    emit other.messageClicked();
    processEvents();
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses[0].first, shown);
}

} // namespace
