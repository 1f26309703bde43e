/*
 * Checks the alert windows as real Qt widgets: layout, drawn text, event time, buttons, snooze
 * callback and place on the screen. Tests either make a window themselves or let QtAlertOpener
 * make it, then look its controls up by object name and compare geometry, texts or pixels with
 * expected values. Open windows are found through QApplication's list of top-level widgets, which
 * all tests share, so the fixture closes what a test leaves behind. The time zone is set during
 * static initialization, but the test bodies need a QApplication with a primary screen.
 */
#include "gui/alert_ids.h"
#include "gui/alert_window.h"
#include "gui/qt_alert_opener.h"
#include "platform/alert_opener.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/test_util.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <gtest/gtest.h>

namespace {

// The event times need a zone other than UTC: New York's, four hours behind UTC in June 2004.
// Written as a POSIX rule (the 2004 one), which needs no time-zone database on the machine.
const bool kZoneSet = [] {
    // The variable has to be set before tzset, which reads it. The rule runs daylight time from
    // the first Sunday of April to the last Sunday of October, so mid-June falls inside it and
    // 14:00 UTC is 10:00 local.
    qputenv("TZ", "EST5EDT,M4.1.0,M10.5.0");
    tzset();
    return true;
}();

// The program's own words for the test alert, kept exactly as they stand, typos included.
const QString kTestNotice = QStringLiteral(
    "A test alert notification has been sent has been sent! - Please note that it is benificial "
    "to use a mail server that does not require pop before send. The POP before send feature "
    "will not be added unil after 1.0 is released.");

// A twip is 1/1440 of an inch, so at 96 dots per inch 4545 twips make 303 pixels and 120 make 8.
// The result depends on the primary screen, so this can only be called once the application object
// exists.
int px(int twips)
{
    return qRound(twips * QGuiApplication::primaryScreen()->logicalDotsPerInch() / 1440.0);
}

// Each of the four values is rounded by itself. At some resolutions the right or bottom edge can
// therefore differ by a pixel from the rounded sum of position and size.
QRect pxRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

// Only visible windows count, so a window drops out once it is hidden, even if its object still
// exists. Qt promises no order for its list, so callers must not read the order of opening from
// it.
QList<AlertWindow *> openAlertWindows()
{
    QList<AlertWindow *> out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<AlertWindow *>(w); alert && alert->isVisible())
            out << alert;
    }
    return out;
}

// Counts the bands of rows with ink inside a bordered label as it is drawn on screen.
int textLinesDrawn(QLabel *label)
{
    const QImage image = label->grab().toImage();
    const QColor background = label->palette().color(label->backgroundRole());
    // The border is left out of the scan: its side lines would put ink in each row and join all
    // the text into a single band.
    const int border = label->frameWidth();
    int bands = 0;
    bool inBand = false;
    // A band starts at a row with ink that follows a row without. Rows of ink, ink, blank, ink
    // give two bands. Text lines count separately only where a blank row lies between them, and an
    // empty line adds nothing.
    for (int y = border; y < image.height() - border; ++y) {
        bool ink = false;
        for (int x = border; x < image.width() - border && !ink; ++x) {
            const QColor c = image.pixelColor(x, y);
            // The threshold on the 0 to 255 lightness scale keeps faint edge pixels of smoothed
            // glyphs from counting as ink. The inner loop stops at the first hit, as one pixel
            // settles the row.
            ink = qAbs(c.lightness() - background.lightness()) > 64;
        }
        if (ink && !inBand)
            ++bands;
        inBand = ink;
    }
    return bands;
}

// The lowest row with ink inside a bordered label's border, or -1.
int lastInkRow(QLabel *label)
{
    const QImage image = label->grab().toImage();
    const QColor background = label->palette().color(label->backgroundRole());
    const int border = label->frameWidth();
    // Scanning from the bottom up makes the first hit the answer. The row is counted from the top
    // of the whole label, border included.
    for (int y = image.height() - border - 1; y >= border; --y) {
        for (int x = border; x < image.width() - border; ++x) {
            if (qAbs(image.pixelColor(x, y).lightness() - background.lightness()) > 64)
                return y;
        }
    }
    return -1;
}

// Whether the label shows all it would show with unlimited room below.
bool drawnWhole(QLabel *label)
{
    // Draws the label twice at the same width, so the text wraps alike, the second time 400 pixels
    // taller. Cut-off text shows either as fewer bands in the first drawing or as ink too low in
    // the second: with a height of 100 and a border of 1, the last ink may be in row 98 at most.
    // The old size is put back before the answer is given.
    const QSize fitted = label->size();
    const int lines = textLinesDrawn(label);
    label->resize(fitted.width(), fitted.height() + 400);
    const int roomyLines = textLinesDrawn(label);
    const int roomyLast = lastInkRow(label);
    label->resize(fitted);
    return lines == roomyLines && roomyLast < fitted.height() - label->frameWidth();
}

// Gives each test a start without open alert windows. TearDown also runs after a failed ASSERT has
// left a test body early.
class AlertWindowTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The loop runs over a list of its own, so windows that close during it do not disturb it.
        for (AlertWindow *w : openAlertWindows())
            w->close();
        testutil::waitUntil([] { return openAlertWindows().isEmpty(); });
        // One test switches this on. Left on, it could make the closing of a last window in a
        // later test ask the application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
    }
};

// One expected control. An empty parentName stands for the window itself, caption is compared with
// a label's text or a frame's title, and twips is relative to the parent.
struct ControlCase
{
    const char *name;
    const char *parentName;
    QString caption;
    QRect twips;
};

TEST_F(AlertWindowTest, ControlsSitAtTheirTwipsScaledToPixels)
{
    const ControlCase cases[] = {
        {AlertIds::titleLabel,
         "",
         QStringLiteral("Brindlecap Alert Notification"),
         {120, 120, 4335, 495}},
        {AlertIds::summaryFrame, "", QStringLiteral("Alert Summary"), {120, 720, 4215, 1575}},
        {AlertIds::summaryLabel, AlertIds::summaryFrame, QString(), {120, 240, 3975, 1215}},
    };
    AlertWindow window;
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto *control = window.findChild<QWidget *>(QString::fromLatin1(c.name));
        ASSERT_NE(control, nullptr);
        // The window is mapped to an empty name, so the check does not depend on whether the
        // window has an object name of its own.
        const QString parentName =
            control->parentWidget() == &window ? QString() : control->parentWidget()->objectName();
        EXPECT_EQ(parentName, QString::fromLatin1(c.parentName));
        // Geometry counts from the parent's corner. The summary label at 120, 240 in a frame at
        // 120, 720 thus lies at 240, 960 twips in the window.
        EXPECT_EQ(control->geometry(),
                  pxRect(c.twips.x(), c.twips.y(), c.twips.width(), c.twips.height()));
        if (auto *label = qobject_cast<QLabel *>(control))
            EXPECT_EQ(label->text(), c.caption);
        else if (auto *frame = qobject_cast<QGroupBox *>(control))
            EXPECT_EQ(frame->title(), c.caption);
        else
            ADD_FAILURE() << "neither a label nor a frame";
    }
}

// The controls keep the designer names the program is known by; the constants only spell them.
TEST_F(AlertWindowTest, ControlsKeepTheirDesignerNames)
{
    AlertWindow window;
    window.setSummaryText(QStringLiteral("Dentist"));
    // The names are written out here and not taken from AlertIds. The other tests look controls up
    // through the constants and would still pass if a constant and its control were renamed
    // together; this one would fail.
    const struct
    {
        const char *designerName;
        QString caption;
    } cases[] = {
        {"Label1", QStringLiteral("Brindlecap Alert Notification")},
        {"Frame1", QStringLiteral("Alert Summary")},
        {"Label2", QStringLiteral("Dentist")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.designerName);
        QWidget *control = window.findChild<QWidget *>(QLatin1StringView(c.designerName));
        ASSERT_NE(control, nullptr);
        if (auto *label = qobject_cast<QLabel *>(control))
            EXPECT_EQ(label->text(), c.caption);
        else if (auto *frame = qobject_cast<QGroupBox *>(control))
            EXPECT_EQ(frame->title(), c.caption);
        else
            ADD_FAILURE() << "neither a label nor a frame";
    }
}

TEST_F(AlertWindowTest, IsAFixedTopLevelWindowWithOnlyACloseButton)
{
    // The window deletes itself when closed, so it comes from new and is watched by a QPointer,
    // which turns null when the object is destroyed. Tests that keep a window on the stack do not
    // close it but let it go out of scope.
    QPointer<AlertWindow> window = new AlertWindow;
    EXPECT_EQ(window->windowTitle(), "Alert Notification");
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_EQ(window->windowModality(), Qt::NonModal);

    // Not resizable by the user; as wide as ever, and taller by the row of buttons under the
    // frame.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // At 96 dots per inch these are a width of exactly 303 pixels and a height of more than 162.
    EXPECT_EQ(window->width(), px(4545));
    EXPECT_GT(window->height(), px(2430));

    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    window->show();
    window->close();
    EXPECT_TRUE(testutil::waitUntil([&] { return window.isNull(); }));
}

TEST_F(AlertWindowTest, TitleIsBoldFifteenPointAndFitsItsLabel)
{
    AlertWindow window;
    auto *title = window.findChild<QLabel *>(QLatin1StringView(AlertIds::titleLabel));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(title->font().pointSize(), 15);
    // Whatever font stands in for MS Sans Serif must not push the caption out of its label.
    const QFontMetrics metrics(title->font());
    EXPECT_LE(metrics.horizontalAdvance(title->text()), title->contentsRect().width());
    EXPECT_LE(metrics.height(), title->contentsRect().height());
}

TEST_F(AlertWindowTest, SummaryIsBorderedAndWrapped)
{
    AlertWindow window;
    window.show();
    auto *summary = window.findChild<QLabel *>(QLatin1StringView(AlertIds::summaryLabel));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->frameShape(), QFrame::Box);
    EXPECT_EQ(summary->frameShadow(), QFrame::Plain);
    EXPECT_EQ(summary->lineWidth(), 1);
    EXPECT_TRUE(summary->alignment().testFlag(Qt::AlignLeft));
    EXPECT_TRUE(summary->wordWrap());
    // Calendar summaries are shown as typed, never as markup.
    EXPECT_EQ(summary->textFormat(), Qt::PlainText);

    // Taken after show and before the long notice is set, so any difference later comes from the
    // text alone.
    const QRect before = summary->geometry();
    const QSize windowBefore = window.size();

    window.setSummaryText(kTestNotice);
    EXPECT_EQ(window.summaryText(), kTestNotice);
    EXPECT_GE(textLinesDrawn(summary), 3) << "the notice is not wrapped";
    // The layout's fonts leave room for the whole notice.
    const QRect inside = summary->contentsRect();
    // Measures the wrapped text with font metrics at the label's inner width. This checks the room
    // separately from the drawn pixels, where text that was cut off would simply be absent.
    EXPECT_LE(QFontMetrics(summary->font())
                  .boundingRect(inside, Qt::AlignLeft | Qt::TextWordWrap, kTestNotice)
                  .height(),
              inside.height());
    // The notice fits the label as it was laid out: neither it nor the window grows.
    EXPECT_EQ(summary->geometry(), before);
    EXPECT_EQ(window.size(), windowBefore);
}

TEST_F(AlertWindowTest, EachAlertIsAWindowOfItsOwnTheFirstCentredTheNextOneStepOn)
{
    const QString firstText = QStringLiteral("Dentist :: Alert Sent To: me@example.org");
    const QString secondText = QStringLiteral(" :: No E-Mail Alert Specified");
    QtAlertOpener opener;
    opener.openAlert(firstText);
    ASSERT_EQ(openAlertWindows().size(), 1);
    // Taken while it is the only window, because the list cannot tell later which of two was
    // opened first. Removing it from the list of two leaves the second.
    AlertWindow *first = openAlertWindows().constFirst();
    opener.openAlert(secondText);
    QList<AlertWindow *> windows = openAlertWindows();
    ASSERT_EQ(windows.size(), 2);
    windows.removeOne(first);
    QPointer<AlertWindow> second = windows.constFirst();

    EXPECT_EQ(first->summaryText(), firstText);
    EXPECT_EQ(second->summaryText(), secondText);
    const QPoint screenCentre = first->screen()->availableGeometry().center();
    // One pixel of distance, across and down added together, is allowed for rounding when the
    // window is centred.
    EXPECT_LE((first->frameGeometry().center() - screenCentre).manhattanLength(), 1);
    // The second does not hide the first: it opens a cascade step down and right of it.
    const int step = px(AlertWindow::kCascadeStepTwips);
    EXPECT_EQ(second->pos(), first->pos() + QPoint(step, step));

    // Closing the second deletes it and leaves the first open with its text.
    second->close();
    EXPECT_TRUE(testutil::waitUntil([&] { return second.isNull(); }));
    EXPECT_EQ(openAlertWindows(), QList<AlertWindow *>{first});
    EXPECT_EQ(first->summaryText(), firstText);
}

TEST_F(AlertWindowTest, ClosingEveryAlertDoesNotEndTheProgram)
{
    // Even where closing the last window ends an application, closing alerts must not.
    QApplication::setQuitOnLastWindowClosed(true);
    // Qt sends this signal when the last window that takes part in the quit rule is closed. An
    // empty spy at the end shows that the alert windows do not take part in it.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QtAlertOpener opener;
    opener.openAlert(QStringLiteral("one"));
    opener.openAlert(QStringLiteral("two"));

    // Qt reports the last window closed only from inside the event loop.
    QTimer::singleShot(0, qApp, [] {
        for (AlertWindow *w : openAlertWindows())
            w->close();
        // The exit is queued so that it runs after the closes and after events they posted before
        // it. If closing had made Qt quit, exec would return 0; the 42 shows that the loop lived
        // on until this call.
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(42); }, Qt::QueuedConnection);
    });
    EXPECT_EQ(QCoreApplication::exec(), 42);
    EXPECT_TRUE(lastClosed.isEmpty());
    EXPECT_TRUE(openAlertWindows().isEmpty());
}

// Searches all descendants, so a control is found whichever parent it has at the moment; the
// summary label moves between the frame and the scroll area. Gives nullptr if no child has both
// the name and the type T.
template<typename T>
T *control(const QWidget &window, const char *name)
{
    return window.findChild<T *>(QLatin1StringView(name));
}

// A moment in June 2004 in the local zone, which is the one set at the top, since a QDateTime
// built without a zone is local. The 15th, used as today in most cases, is a Tuesday.
QDateTime localAt(int day, int hour, int minute)
{
    return QDateTime(QDate(2004, 6, day), QTime(hour, minute));
}

// Whether a control is placed inside the window's client area, as far as its parents show it.
bool insideWindow(const QWidget *w)
{
    // mapTo adds up the offsets of the parents in between, so a control nested in the frame is
    // compared in the window's own coordinates.
    const QWidget *window = w->window();
    const QRect place(w->mapTo(window, QPoint(0, 0)), w->size());
    return window->rect().contains(place);
}

// One event time and the text expected for it. The current time is part of the case, so the result
// does not depend on the day the test runs.
struct EventTimeCase
{
    const char *name;
    QLocale locale;
    QDateTime moment;
    QDateTime now;
    QString expected;
};

TEST_F(AlertWindowTest, EventTimeIsLocalInTheLocalesFormatWithTheDayWhenNotToday)
{
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    const QLocale german(QLocale::German, QLocale::Germany);
    // Whether the day is shown depends on the local calendar date, not on the time left. Midnight
    // one minute ahead is already tomorrow. The last case, 03:00 UTC on the 16th, is 23:00 on the
    // 15th in local time; comparing UTC dates with the 16th would take it for today and leave the
    // day out.
    const EventTimeCase cases[] = {
        {"today", british, localAt(15, 10, 0), localAt(15, 9, 55), "When: 10:00"},
        {"today, in another locale", german, localAt(15, 14, 30), localAt(15, 9, 55),
         "When: 14:30"},
        {"given in UTC, shown local", british, QDateTime(QDate(2004, 6, 15), QTime(14, 0), Qt::UTC),
         localAt(15, 9, 55), "When: 10:00"},
        {"tomorrow, at midnight a minute from now", british, localAt(16, 0, 0), localAt(15, 23, 59),
         "When: Wed 16/06/2004 00:00"},
        {"yesterday", german, localAt(14, 10, 0), localAt(15, 9, 55), "When: Mo. 14.06.04 10:00"},
        {"UTC on the next local day", british, QDateTime(QDate(2004, 6, 16), QTime(3, 0), Qt::UTC),
         localAt(16, 9, 0), "When: Tue 15/06/2004 23:00"},
    };
    for (const EventTimeCase &c : cases) {
        SCOPED_TRACE(c.name);
        AlertWindow window;
        // The locale is given to the window itself, so the application's default stays as it is
        // for other tests.
        window.setLocale(c.locale);
        window.setSummaryText(QStringLiteral("Dentist :: No E-Mail Alert Specified"));
        window.setEventTime(c.moment, c.now);
        EXPECT_EQ(window.eventTimeText(), c.expected);
        auto *label = control<QLabel>(window, AlertIds::eventTimeLabel);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.expected);
    }
}

TEST_F(AlertWindowTest, EventTimeSitsUnderTheNoticeInsideTheFrame)
{
    AlertWindow window;
    window.setSummaryText(QStringLiteral("Dentist :: No E-Mail Alert Specified"));
    window.show();
    auto *frame = control<QGroupBox>(window, AlertIds::summaryFrame);
    auto *summary = control<QLabel>(window, AlertIds::summaryLabel);
    auto *time = control<QLabel>(window, AlertIds::eventTimeLabel);
    ASSERT_TRUE(frame && summary && time);
    // Without a time there is no line for it, and nothing makes room for one.
    EXPECT_FALSE(time->isVisible());
    // Sizes without the time line, kept to show below that the window returns to exactly these.
    const QSize withoutTime = window.size();
    const QRect frameWithoutTime = frame->geometry();

    window.setEventTime(localAt(15, 10, 0), localAt(15, 9, 0));
    ASSERT_TRUE(time->isVisible());
    EXPECT_EQ(time->parentWidget(), frame);
    EXPECT_GT(time->geometry().top(), summary->geometry().bottom());
    EXPECT_EQ(time->geometry().left(), summary->geometry().left());
    EXPECT_TRUE(insideWindow(time));
    // Both rectangles are in the frame's coordinates, because the frame is the label's parent.
    EXPECT_TRUE(frame->contentsRect().contains(time->geometry()));
    EXPECT_GE(time->height(), QFontMetrics(time->font()).height());
    EXPECT_GT(window.height(), withoutTime.height());
    EXPECT_GT(frame->height(), frameWithoutTime.height());

    // An invalid time takes the line away again. Window and frame must shrink back to their first
    // sizes, or setting and clearing a time over and over would make them creep.
    window.setEventTime(QDateTime(), localAt(15, 9, 0));
    EXPECT_FALSE(time->isVisible());
    EXPECT_EQ(window.size(), withoutTime);
    EXPECT_EQ(frame->geometry(), frameWithoutTime);
}

TEST_F(AlertWindowTest, ButtonsSitUnderTheFrameSnoozeOnlyWhenOffered)
{
    AlertWindow window;
    window.show();
    auto *frame = control<QGroupBox>(window, AlertIds::summaryFrame);
    auto *close = control<QPushButton>(window, AlertIds::closeButton);
    auto *snooze = control<QPushButton>(window, AlertIds::snoozeButton);
    auto *choice = control<QComboBox>(window, AlertIds::snoozeChoice);
    ASSERT_TRUE(frame && close && snooze && choice);
    EXPECT_EQ(close->text(), "&Close");
    EXPECT_EQ(snooze->text(), "&Snooze");
    EXPECT_TRUE(close->isVisible());
    EXPECT_FALSE(snooze->isVisible());
    EXPECT_FALSE(choice->isVisible());

    // The callback does nothing here; having one is what offers the snooze. The empty function
    // passed further down withdraws the offer and hides both controls again.
    window.setSnooze([](int) {});
    ASSERT_TRUE(snooze->isVisible());
    ASSERT_TRUE(choice->isVisible());
    QStringList texts;
    QList<int> minutes;
    // The minutes travel as item data, apart from the text shown, so "1 hour" carries 60.
    for (int i = 0; i < choice->count(); ++i) {
        texts << choice->itemText(i);
        minutes << choice->itemData(i).toInt();
    }
    EXPECT_EQ(texts,
              (QStringList{"5 minutes", "10 minutes", "15 minutes", "30 minutes", "1 hour"}));
    EXPECT_EQ(minutes, (QList<int>{5, 10, 15, 30, 60}));

    // One row under the frame, in the window, none over another; its texts fit.
    for (QWidget *w : std::initializer_list<QWidget *>{choice, snooze, close}) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_GT(w->geometry().top(), frame->geometry().bottom());
        EXPECT_EQ(w->geometry().top(), close->geometry().top());
        EXPECT_TRUE(insideWindow(w));
        // A control at least as large as its size hint has room for its whole text in the current
        // font and style.
        EXPECT_GE(w->width(), w->sizeHint().width());
        EXPECT_GE(w->height(), w->sizeHint().height());
    }
    EXPECT_LT(choice->geometry().right(), snooze->geometry().left());
    EXPECT_LT(snooze->geometry().right(), close->geometry().left());

    window.setSnooze({});
    EXPECT_FALSE(snooze->isVisible());
    EXPECT_FALSE(choice->isVisible());
}

// The window is shown and active, as it is when the user acts on it.
AlertWindow *shownActive(const QString &text)
{
    // The window belongs to itself and is deleted when closed, so callers hold it in a QPointer.
    // Waiting for it to become active matters because keyboard focus takes effect only in an
    // active window. The check is an EXPECT since ASSERT cannot be used in a function that returns
    // a value.
    auto *window = new AlertWindow;
    window->setSummaryText(text);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    return window;
}

TEST_F(AlertWindowTest, CloseButtonAndEscapeCloseTheWindow)
{
    // Each case is one way of closing, run on a fresh window while a second alert is open beside
    // it.
    const struct
    {
        const char *name;
        std::function<void(AlertWindow *)> act;
    } cases[] = {
        {"Close clicked",
         [](AlertWindow *w) { control<QPushButton>(*w, AlertIds::closeButton)->click(); }},
        {"Close pressed with the space bar",
         [](AlertWindow *w) {
             auto *close = control<QPushButton>(*w, AlertIds::closeButton);
             close->setFocus();
             // keyClick sends both press and release, and a button counts as clicked at the
             // release.
             QTest::keyClick(close, Qt::Key_Space);
         }},
        {"Escape", [](AlertWindow *w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"Escape with the snooze choice focused",
         [](AlertWindow *w) {
             // Snooze is offered only so that the choice can take the focus. The callback fails
             // the test, because Escape must close the window without snoozing.
             w->setSnooze([](int) { ADD_FAILURE() << "snoozed"; });
             auto *choice = control<QComboBox>(*w, AlertIds::snoozeChoice);
             choice->setFocus();
             // The key goes to the combo box and not to the window, so it closes the window only
             // if the combo box lets it through.
             QTest::keyClick(choice, Qt::Key_Escape);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<AlertWindow> other = new AlertWindow;
        other->show();
        QPointer<AlertWindow> window = shownActive(QStringLiteral("Dentist"));
        c.act(window);
        EXPECT_TRUE(testutil::waitUntil([&] { return window.isNull(); }));
        // Only the window acted on closes.
        ASSERT_FALSE(other.isNull());
        EXPECT_TRUE(other->isVisible());
        other->close();
        testutil::waitUntil([&] { return other.isNull(); });
    }
}

TEST_F(AlertWindowTest, SnoozeCallsBackOnceWithTheChosenMinutesAndCloses)
{
    // The choice lists its entries in the order of kSnoozeMinutes, so one index serves both.
    for (int index = 0; index < int(AlertWindow::kSnoozeMinutes.size()); ++index) {
        const int expected = AlertWindow::kSnoozeMinutes[size_t(index)];
        SCOPED_TRACE(expected);
        QList<int> calls;
        QPointer<AlertWindow> window = shownActive(QStringLiteral("Dentist"));
        // The callback refers to a local of this round, so the window has to be gone before the
        // round ends; the wait below sees to that.
        window->setSnooze([&calls](int minutes) { calls << minutes; });
        control<QComboBox>(*window, AlertIds::snoozeChoice)->setCurrentIndex(index);
        auto *snooze = control<QPushButton>(*window, AlertIds::snoozeButton);
        snooze->click();
        // The second click comes before the event loop runs again, while the window is closed but
        // its button still exists. It must not call back a second time.
        snooze->click();
        EXPECT_EQ(calls, QList<int>{expected});
        EXPECT_TRUE(testutil::waitUntil([&] { return window.isNull(); }));
    }
}

TEST_F(AlertWindowTest, SnoozeWorksFromTheKeyboard)
{
    QList<int> calls;
    QPointer<AlertWindow> window = shownActive(QStringLiteral("Dentist"));
    window->setSnooze([&calls](int minutes) { calls << minutes; });
    auto *choice = control<QComboBox>(*window, AlertIds::snoozeChoice);
    auto *snooze = control<QPushButton>(*window, AlertIds::snoozeButton);
    auto *close = control<QPushButton>(*window, AlertIds::closeButton);
    // Tab goes from the choice to Snooze to Close.
    EXPECT_EQ(choice->nextInFocusChain(), snooze);
    EXPECT_EQ(snooze->nextInFocusChain(), close);

    // The choice starts at its first entry, so two steps down go from 5 past 10 to 15 minutes.
    choice->setFocus();
    QTest::keyClick(choice, Qt::Key_Down);
    QTest::keyClick(choice, Qt::Key_Down);
    QTest::keyClick(choice, Qt::Key_Tab);
    // The space is sent straight to the Snooze button and would work without focus. This check is
    // what proves that Tab moved there.
    ASSERT_EQ(QApplication::focusWidget(), snooze);
    QTest::keyClick(snooze, Qt::Key_Space);
    EXPECT_EQ(calls, QList<int>{15});
    EXPECT_TRUE(testutil::waitUntil([&] { return window.isNull(); }));
}

TEST_F(AlertWindowTest, OpenerShowsWhatTheRequestAsksFor)
{
    QList<int> calls;
    AlertRequest full;
    full.text = QStringLiteral("Dentist :: No E-Mail Alert Specified");
    full.eventTime = localAt(15, 10, 0);
    full.snoozable = true;
    full.onSnooze = [&calls](int minutes) { calls << minutes; };
    // The copy still carries the callback, so only the snoozable flag can be the reason that no
    // snooze is offered.
    AlertRequest notSnoozable = full;
    notSnoozable.snoozable = false;

    const struct
    {
        const char *name;
        // Each case calls through the AlertOpener interface, which covers both forms of openAlert,
        // the plain text and the full request.
        std::function<void(AlertOpener &)> open;
        bool timeShown;
        bool snoozeShown;
    } cases[] = {
        {"plain notice", [](AlertOpener &o) { o.openAlert(QStringLiteral("Dentist")); }, false,
         false},
        {"time and snooze", [&](AlertOpener &o) { o.openAlert(full); }, true, true},
        {"time, not snoozable", [&](AlertOpener &o) { o.openAlert(notSnoozable); }, true, false},
    };
    // The opener's clock says which day it is: the event is today, so no day is shown.
    const FakeClock clock(localAt(15, 9, 55));
    const QLocale before;
    // The opener makes the window and sets its time in one call, leaving the test no moment to
    // give the window a locale. The default is changed for the whole process instead and put back
    // after the loop.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QtAlertOpener opener(clock);
        c.open(opener);
        ASSERT_EQ(openAlertWindows().size(), 1);
        AlertWindow *window = openAlertWindows().constFirst();
        EXPECT_TRUE(control<QPushButton>(*window, AlertIds::closeButton)->isVisible());
        EXPECT_EQ(control<QLabel>(*window, AlertIds::eventTimeLabel)->isVisible(), c.timeShown);
        EXPECT_EQ(control<QPushButton>(*window, AlertIds::snoozeButton)->isVisible(),
                  c.snoozeShown);
        if (c.timeShown) {
            EXPECT_EQ(window->eventTimeText(), "When: 10:00");
        }
        if (c.snoozeShown) {
            control<QPushButton>(*window, AlertIds::snoozeButton)->click();
            // The callback list is shared by all cases, but only one of them clicks Snooze, so it
            // holds a single entry: 5, the choice a new window starts with.
            EXPECT_EQ(calls, QList<int>{5});
        }
        for (AlertWindow *w : openAlertWindows())
            w->close();
        // The next round expects exactly one open window, so this one's must be gone first. After
        // a snooze the window may already have closed itself.
        testutil::waitUntil([] { return openAlertWindows().isEmpty(); });
    }
    QLocale::setDefault(before);
}

// The top-left corner of the previous window and the corner expected for the next one.
struct CascadeCase
{
    const char *name;
    QPoint previous;
    QPoint expected;
};

TEST_F(AlertWindowTest, CascadeStepsDownAndRightAndStartsAgainAtAnEdge)
{
    // An area 1000 x 800 from (100, 50); windows 300 x 200; steps of 30.
    const QRect area(100, 50, 1000, 800);
    const QSize frame(300, 200);
    // Across and down are treated separately. From x 770 a step leads to 800, and 800 + 300 = 1100
    // just meets the right edge; from 771 the window would end at 1101, so x starts again at 100
    // while y still moves on to 330. A corner left of the area, 40 + 30 = 70, is also brought to
    // 100.
    const CascadeCase cases[] = {
        {"a step on", {400, 300}, {430, 330}},
        {"last place that fits", {770, 620}, {800, 650}},
        {"past the right edge", {771, 300}, {100, 330}},
        {"past the bottom edge", {400, 621}, {430, 50}},
        {"past both", {800, 700}, {100, 50}},
        {"left of the area", {40, 300}, {100, 330}},
    };
    for (const CascadeCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AlertWindow::cascadeStep(c.previous, frame, area, 30), c.expected);
    }
}

// Compares the whole text and gives nullptr if no open window has it. The texts in a test should
// differ, since the first match is returned and the list has no fixed order.
AlertWindow *openAlertWithText(const QString &text)
{
    for (AlertWindow *w : openAlertWindows()) {
        if (w->summaryText() == text)
            return w;
    }
    return nullptr;
}

// No two open alert windows closer than half a cascade step both across and down.
bool apartFromEachOther(const QList<AlertWindow *> &windows)
{
    const int step = px(AlertWindow::kCascadeStepTwips);
    for (qsizetype i = 0; i < windows.size(); ++i) {
        for (qsizetype j = i + 1; j < windows.size(); ++j) {
            const QPoint apart = windows[i]->pos() - windows[j]->pos();
            // Doubling the distance avoids halving an odd step. With a step of 30, windows 14
            // pixels apart both ways are too close, while 15 in either direction is enough. Fewer
            // than two windows always pass.
            if (2 * qAbs(apart.x()) < step && 2 * qAbs(apart.y()) < step)
                return false;
        }
    }
    return true;
}

TEST_F(AlertWindowTest, ManyAlertsCascadeOverTheScreenEdgesAndNeverCoverAnother)
{
    QtAlertOpener opener;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int step = px(AlertWindow::kCascadeStepTwips);
    // Enough to go past the bottom and the right edge of the screen more than once.
    const int count = 2 * area.height() / step;
    // Each alert moves a step down, so this many steps add up to about twice the height of the
    // screen area: 800 pixels and a step of 30 give 53 alerts.
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        opener.openAlert(QStringLiteral("Alert %1").arg(i));
        const QList<AlertWindow *> windows = openAlertWindows();
        ASSERT_EQ(windows.size(), i + 1);
        for (AlertWindow *w : windows)
            EXPECT_TRUE(area.contains(w->frameGeometry())) << w->summaryText().toStdString();
        // Checked after each opening and with ASSERT, so the first alert to land on another one
        // stops the test with its number in the trace.
        ASSERT_TRUE(apartFromEachOther(windows));
    }

    // A window a few pixels off its place, as a window manager may leave it, still holds it.
    AlertWindow *centred = openAlertWithText(QStringLiteral("Alert 0"));
    ASSERT_NE(centred, nullptr);
    centred->move(centred->pos() + QPoint(3, 3));
    // This opener has opened nothing itself, yet its window has to keep clear of those the first
    // opener left on the screen.
    QtAlertOpener other;
    other.openAlert(QStringLiteral("Beside"));
    EXPECT_TRUE(apartFromEachOther(openAlertWindows()));
    ASSERT_NE(openAlertWithText(QStringLiteral("Beside")), nullptr);
    // Closed again so that the only place freed for the next step is that of the third alert.
    openAlertWithText(QStringLiteral("Beside"))->close();

    // A place that was left free is used again rather than one over another window.
    QPointer<AlertWindow> third = openAlertWithText(QStringLiteral("Alert 2"));
    ASSERT_FALSE(third.isNull());
    // Read before closing, as the window is deleted then and the position with it.
    const QPoint freed = third->pos();
    third->close();
    ASSERT_TRUE(testutil::waitUntil([&] { return third.isNull(); }));
    other.openAlert(QStringLiteral("Elsewhere"));
    EXPECT_TRUE(apartFromEachOther(openAlertWindows()));
    ASSERT_NE(openAlertWithText(QStringLiteral("Elsewhere")), nullptr);
    EXPECT_EQ(openAlertWithText(QStringLiteral("Elsewhere"))->pos(), freed);
}

// An address of 300 characters with no space to break at, as a calendar may hold.
const QString kLongAddress = QStringLiteral("someone.with.a.long.name.").repeated(10)
                             + QStringLiteral("x").repeated(300 - 250 - 12)
                             + QStringLiteral("@example.com");

TEST_F(AlertWindowTest, LongTextIsShownWholeInATallerWindow)
{
    // The repeated part has 25 characters, so 250 + 38 + 12 make 300. The check guards that sum if
    // one of the parts is changed.
    ASSERT_EQ(kLongAddress.size(), 300);
    QPointer<AlertWindow> window = new AlertWindow;
    window->setSummaryText(QStringLiteral("Dentist"));
    window->show();
    const QSize shortSize = window->size();
    auto *summary = control<QLabel>(*window, AlertIds::summaryLabel);
    auto *frame = control<QGroupBox>(*window, AlertIds::summaryFrame);
    ASSERT_TRUE(summary && frame);

    const QString text = QStringLiteral("Planning :: Alert Sent To: ") + kLongAddress;
    window->setSummaryText(text);
    EXPECT_EQ(window->summaryText(), text);
    EXPECT_GT(window->height(), shortSize.height());
    EXPECT_EQ(window->width(), shortSize.width());
    EXPECT_EQ(summary->parentWidget(), frame);
    EXPECT_EQ(summary->width(), px(3975));
    EXPECT_TRUE(insideWindow(summary));
    // All of the text is drawn: at least as many lines as the address alone needs at the
    // label's width, and room to spare under the last one.
    const int inside = summary->contentsRect().width();
    // Division rounded up: an address 1000 pixels wide in a label 263 wide gives 1262 / 263, which
    // is 4 lines. The check below makes sure the address is long enough for the test to mean
    // something.
    const int addressLines =
        (QFontMetrics(summary->font()).horizontalAdvance(kLongAddress) + inside - 1) / inside;
    EXPECT_GE(addressLines, 4);
    // One line more than the address needs, because words stand before it.
    EXPECT_GE(textLinesDrawn(summary), addressLines + 1);
    EXPECT_TRUE(drawnWhole(summary));

    // Shown at the bottom of the screen, it grows up rather than out of the screen.
    const QRect area = window->screen()->availableGeometry();
    // The window is made short again first, so that it can be set at the very bottom and has to
    // grow from there.
    window->setSummaryText(QStringLiteral("Dentist"));
    // QRect's bottom is the last row inside the area, hence the + 1: the frame's last row lands
    // exactly on the area's last row.
    window->move(window->x(), area.bottom() + 1 - window->frameGeometry().height());
    window->setSummaryText(text);
    EXPECT_TRUE(area.contains(window->frameGeometry()));
}

TEST_F(AlertWindowTest, LineBreaksInTheTextStartNewLines)
{
    const struct
    {
        const char *name;
        QString text;
        int lines;
    } cases[] = {
        {"one line", QStringLiteral("Dentist"), 1},
        {"line feeds", QStringLiteral("Dentist\nBring\nthe card"), 3},
        {"carriage returns and line feeds", QStringLiteral("Dentist\r\nBring\r\nthe card"), 3},
        {"carriage returns", QStringLiteral("Dentist\rBring\rthe card"), 3},
    };
    AlertWindow reference;
    reference.setSummaryText(QStringLiteral("Dentist\nBring\nthe card"));
    // The height of three plain lines, used as the measure for the other kinds of line break.
    const int threeLines =
        control<QLabel>(reference, AlertIds::summaryLabel)->heightForWidth(px(3975));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AlertWindow window;
        window.setSummaryText(c.text);
        window.show();
        auto *summary = control<QLabel>(window, AlertIds::summaryLabel);
        EXPECT_EQ(textLinesDrawn(summary), c.lines);
        // No empty line between them either.
        if (c.lines == 3) {
            // An empty line has no ink, so the count of drawn lines would miss it. If a carriage
            // return and line feed counted as two breaks, the label would need five lines of
            // height and differ from the reference.
            EXPECT_EQ(summary->heightForWidth(px(3975)), threeLines);
        }
    }
}

TEST_F(AlertWindowTest, TextTooLongForTheTallestWindowScrolls)
{
    QPointer<AlertWindow> window = new AlertWindow;
    window->show();
    auto *summary = control<QLabel>(*window, AlertIds::summaryLabel);
    auto *frame = control<QGroupBox>(*window, AlertIds::summaryFrame);
    auto *scroll = control<QScrollArea>(*window, AlertIds::summaryScroll);
    ASSERT_TRUE(summary && frame && scroll);
    const QRect shortPlace = summary->geometry();
    const QSize shortSize = window->size();
    const QRect area = window->screen()->availableGeometry();

    // The notice forty times over, to go well past the height a window may have.
    const QString text = (kTestNotice + QLatin1Char(' ')).repeated(40) + QStringLiteral("END");
    window->setSummaryText(text);
    // Delivers layout and resize events still waiting, so that the sizes read below are final.
    QApplication::sendPostedEvents();
    EXPECT_EQ(window->summaryText(), text);
    // The window may take two thirds of the height of the screen area at most. The next line asks
    // that it comes within a cascade step of that limit, so it does not start to scroll while
    // there is still room.
    EXPECT_LE(window->height(), area.height() * 2 / 3);
    EXPECT_GT(window->height(), area.height() * 2 / 3 - px(AlertWindow::kCascadeStepTwips));
    ASSERT_TRUE(scroll->isVisible());
    EXPECT_TRUE(summary->isVisible());
    EXPECT_TRUE(scroll->isAncestorOf(summary));
    EXPECT_TRUE(insideWindow(scroll));
    // The label inside is as tall as its text: scrolling reaches all of it.
    EXPECT_GE(summary->height(), summary->heightForWidth(summary->width()));
    EXPECT_EQ(summary->width(), scroll->viewport()->width());
    // The bar's range is the part of the label that does not fit: a label 1000 pixels tall in a
    // viewport of 400 gives 600. At that value the label's last row is in view.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(),
              summary->height() - scroll->viewport()->height());
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);

    // A short text again takes the label back to its place and the window to its size.
    window->setSummaryText(QStringLiteral("Dentist"));
    EXPECT_FALSE(scroll->isVisible());
    EXPECT_EQ(summary->parentWidget(), frame);
    // Qt hides a widget when it gets a new parent, so the label has to be shown again after its
    // move back into the frame.
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(summary->geometry(), shortPlace);
    EXPECT_EQ(summary->frameShape(), QFrame::Box);
    EXPECT_EQ(window->size(), shortSize);
}

} // namespace
