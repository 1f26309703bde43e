/*
 * Checks how AlarmAlerts pairs an alarm's window with a desktop notification. The fake opener and
 * sink record both sides: a test opens an alert, then answers the notification or closes the
 * window, and looks at what became of the other side and which snoozes were asked for. The last
 * test covers the cases where just the window appears.
 */
#include "app/alarm_alerts.h"
#include "tests/support/fakes/fake_alert_opener.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/fakes/fake_notification_sink.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A window opener that records each window's way to close and tells when one closed.
class Windows final : public AlertOpener
{
public:
    using AlertOpener::openAlert;
    void openAlert(const AlertRequest &request) override
    {
        requests.append(request);
        open.append(true);
        // The closing function keeps the index, not a reference into the lists, as those grow with
        // later alerts and may move their elements.
        const qsizetype i = open.size() - 1;
        if (request.onOpened)
            request.onOpened([this, i] { closeWindow(i); });
    }
    void closeWindow(qsizetype i)
    {
        // A second close does nothing. The flag drops before onClosed runs, so a close that comes
        // back through the callback ends here and onClosed runs once per window.
        if (!open[i])
            return;
        open[i] = false;
        if (requests[i].onClosed)
            requests[i].onClosed();
    }
    QList<AlertRequest> requests;
    QList<bool> open;
};

// The request keeps the pointer, so the list must outlive it.
AlertRequest alarmRequest(QList<int> *snoozes)
{
    AlertRequest request;
    request.text = QStringLiteral("Dentist :: Alert Sent To: me@example");
    request.summary = QStringLiteral("Dentist");
    request.eventTime = QDateTime(QDate(2004, 11, 1), QTime(12, 30));
    request.snoozable = true;
    request.onSnooze = [snoozes](int minutes) { snoozes->append(minutes); };
    return request;
}

class AlarmAlertsTest : public ::testing::Test
{
protected:
    FakeClock clock; // 2004-11-01 12:00
    Windows windows;
    FakeNotificationSink sink;
    bool wanted = true;
    // Declared after the fakes it is built on, since members are initialised in order. The lambda
    // reads wanted at each call, so a test can switch it midway.
    AlarmAlerts alerts{windows, &sink, clock, [this] { return wanted; }};
    QList<int> snoozes;
};

TEST_F(AlarmAlertsTest, AnAlarmShowsItsWindowAndANotificationThatActLikeOne)
{
    const struct
    {
        const char *name;
        NotificationResponse response;
        QList<int> snoozed;
        bool windowOpen;
    } cases[] = {
        {"snooze", NotificationResponse::Snooze, {AlarmAlerts::kNotificationSnoozeMinutes}, false},
        {"dismiss", NotificationResponse::Dismiss, {}, false},
        // Closed by the desktop (expired, say): the window stays for the user.
        {"closed", NotificationResponse::Closed, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset by assignment, because alerts was given these very objects when the fixture was
        // built.
        windows = Windows();
        sink = FakeNotificationSink();
        snoozes.clear();
        alerts.openAlert(alarmRequest(&snoozes));
        ASSERT_EQ(windows.requests.size(), 1);
        ASSERT_EQ(sink.shown.size(), 1);
        EXPECT_EQ(sink.shown[0].summary, "Dentist");
        // The mail result is the notice's text without its leading "Dentist :: ".
        EXPECT_EQ(sink.shown[0].mailResult, "Alert Sent To: me@example");
        EXPECT_FALSE(sink.shown[0].eventTime.isEmpty());
        EXPECT_EQ(windows.requests[0].text, "Dentist :: Alert Sent To: me@example");

        sink.respond(sink.shown[0].token, c.response);
        // Compared as vectors: QList compares two empty lists with a null pointer.
        EXPECT_EQ(std::vector<int>(snoozes.begin(), snoozes.end()),
                  std::vector<int>(c.snoozed.begin(), c.snoozed.end()));
        EXPECT_EQ(windows.open[0], c.windowOpen);
    }
}

TEST_F(AlarmAlertsTest, ClosingTheWindowTakesTheNotificationAway)
{
    alerts.openAlert(alarmRequest(&snoozes));
    ASSERT_EQ(sink.shown.size(), 1);
    windows.closeWindow(0);
    EXPECT_EQ(sink.closedByCaller, QList<NotificationSink::Token>{sink.shown[0].token});
    EXPECT_TRUE(snoozes.isEmpty());
}

TEST_F(AlarmAlertsTest, OnlyAnAlarmsWindowIsNotifiedAndOnlyWhenWantedAndPossible)
{
    AlertRequest notice;
    notice.text = QStringLiteral("A test alert notification has been sent");
    alerts.openAlert(notice);
    wanted = false;
    alerts.openAlert(alarmRequest(&snoozes));
    wanted = true;
    sink.available = false;
    alerts.openAlert(alarmRequest(&snoozes));
    EXPECT_EQ(windows.requests.size(), 3);
    EXPECT_TRUE(sink.shown.isEmpty());

    // With no sink and an empty function for the wish, the window must still open, as the fourth
    // request.
    AlarmAlerts withoutService(windows, nullptr, clock, {});
    withoutService.openAlert(alarmRequest(&snoozes));
    EXPECT_EQ(windows.requests.size(), 4);
}

} // namespace
