/*
 * Checks the alert window's controls, text, size and life cycle, partly on AlertWindow objects the
 * tests make themselves and partly on windows that QtAlertOpener puts up. Expected geometry is
 * written in twips and passes through px(), so it follows the screen's resolution. Windows made by
 * the opener are found with openAlertWindows(), which sees only visible ones. Deletion after
 * close() needs a running event loop, hence the waits with waitUntil(), and the fixture closes
 * leftovers so that the next test does not count them.
 */
#include "notify/alert_window.h"

#include "notify/alert_ids.h"
#include "notify/qt_alert_opener.h"
#include "tests/support/test_util.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The program's own words for the test alert, kept exactly as they stand, typos included.
const QString kTestNotice = QStringLiteral(
    "A test alert notification has been sent has been sent! - Please note that it is benificial "
    "to use a mail server that does not require pop before send. The POP before send feature "
    "will not be added unil after 1.0 is released.");

int px(int twips)
{
    // An inch has 1440 twips. At 96 dots per inch a width of 4335 twips becomes 4335 * 96 / 1440 =
    // 289 pixels.
    return qRound(twips * QGuiApplication::primaryScreen()->logicalDotsPerInch() / 1440.0);
}

QRect pxRect(int left, int top, int width, int height)
{
    // Each of the four numbers is rounded on its own, so the right edge is the rounded left plus
    // the rounded width, not the rounded sum.
    return QRect(px(left), px(top), px(width), px(height));
}

QList<AlertWindow *> openAlertWindows()
{
    QList<AlertWindow *> out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // A closed window awaiting its deletion is still a top-level widget, so hidden ones are
        // left out.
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
    // The frame is skipped on all four sides; its lines would otherwise put ink into each row and
    // merge the whole label into one band.
    const int border = label->frameWidth();
    int bands = 0;
    bool inBand = false;
    for (int y = border; y < image.height() - border; ++y) {
        bool ink = false;
        for (int x = border; x < image.width() - border && !ink; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Lightness runs from 0 to 255. Only a clear difference from the background counts, so
            // faint smoothing at the edges of letters does not close the gap between two lines.
            ink = qAbs(c.lightness() - background.lightness()) > 64;
        }
        // A band is counted at its first inked row. Ink in rows 5 to 14 and again in 18 to 27,
        // with blank rows between, gives 2.
        if (ink && !inBand)
            ++bands;
        inBand = ink;
    }
    return bands;
}

class AlertWindowTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (AlertWindow *w : openAlertWindows())
            w->close();
        testutil::waitUntil([] { return openAlertWindows().isEmpty(); });
        // The setting belongs to the whole application and one test below turns it on, so it is
        // put back for the tests that follow.
        QApplication::setQuitOnLastWindowClosed(false);
    }
};

// One expected control. An empty parentName stands for the window itself, and twips holds left,
// top, width and height relative to that parent.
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
        {AlertIds::titleLabel, "", QStringLiteral("Brindlecap Alert Notification"),
         {120, 120, 4335, 495}},
        {AlertIds::summaryFrame, "", QStringLiteral("Alert Summary"), {120, 720, 4215, 1575}},
        {AlertIds::summaryLabel, AlertIds::summaryFrame, QString(), {120, 240, 3975, 1215}},
    };
    AlertWindow window;
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto *control = window.findChild<QWidget *>(QString::fromLatin1(c.name));
        ASSERT_NE(control, nullptr);
        const QString parentName = control->parentWidget() == &window
                                       ? QString()
                                       : control->parentWidget()->objectName();
        EXPECT_EQ(parentName, QString::fromLatin1(c.parentName));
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
    // The names are spelled out here instead of taken from AlertIds, so that changing a constant
    // there makes this test fail.
    AlertWindow window;
    window.setSummaryText(QStringLiteral("Dentist"));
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
    // Allocated with new because the window has to delete itself when closed; the QPointer turns
    // null when it does.
    QPointer<AlertWindow> window = new AlertWindow;
    EXPECT_EQ(window->windowTitle(), "Alert Notification");
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_EQ(window->windowModality(), Qt::NonModal);

    // Equal minimum and maximum sizes are what make the window fixed. At 96 dots per inch the size
    // is 303 by 162 pixels.
    const QSize client(px(4545), px(2430));
    EXPECT_EQ(window->minimumSize(), client);
    EXPECT_EQ(window->maximumSize(), client);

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

TEST_F(AlertWindowTest, SummaryIsBorderedWrappedAndCutOff)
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

    // Taken before any text is set, to compare with after the overlong text.
    const QRect before = summary->geometry();
    const QSize windowBefore = window.size();

    window.setSummaryText(kTestNotice);
    EXPECT_EQ(window.summaryText(), kTestNotice);
    EXPECT_GE(textLinesDrawn(summary), 3) << "the notice is not wrapped";
    // The layout's fonts leave room for the whole notice.
    const QRect inside = summary->contentsRect();
    // The rectangle gives the wrapping width; the result may be taller than it, which is how a
    // notice that does not fit would show.
    EXPECT_LE(QFontMetrics(summary->font())
                  .boundingRect(inside, Qt::AlignLeft | Qt::TextWordWrap, kTestNotice)
                  .height(),
              inside.height());

    // Far more text than fits: the label neither grows nor moves, nor does the window.
    window.setSummaryText(kTestNotice.repeated(10));
    // Delivers pending layout requests first, so that a label or window about to grow would
    // already have done so when it is measured.
    QApplication::sendPostedEvents();
    EXPECT_EQ(summary->geometry(), before);
    EXPECT_EQ(window.size(), windowBefore);
}

TEST_F(AlertWindowTest, EachAlertIsAWindowOfItsOwnCentredOnTheScreen)
{
    const QString firstText = QStringLiteral("Dentist :: Alert Sent To: me@example.org");
    const QString secondText = QStringLiteral(" :: No E-Mail Alert Specified");
    QtAlertOpener opener;
    opener.openAlert(firstText);
    ASSERT_EQ(openAlertWindows().size(), 1);
    // Remembered now, because the order of topLevelWidgets() does not tell which window was opened
    // first.
    AlertWindow *first = openAlertWindows().constFirst();
    opener.openAlert(secondText);
    QList<AlertWindow *> windows = openAlertWindows();
    ASSERT_EQ(windows.size(), 2);
    windows.removeOne(first);
    QPointer<AlertWindow> second = windows.constFirst();

    EXPECT_EQ(first->summaryText(), firstText);
    EXPECT_EQ(second->summaryText(), secondText);
    for (AlertWindow *w : {first, second.data()}) {
        const QPoint screenCentre = w->screen()->availableGeometry().center();
        // Centres are whole pixels, so an odd or even size can shift one by a pixel. The tolerance
        // is 1 over both axes together.
        EXPECT_LE((w->frameGeometry().center() - screenCentre).manhattanLength(), 1);
    }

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
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QtAlertOpener opener;
    opener.openAlert(QStringLiteral("one"));
    opener.openAlert(QStringLiteral("two"));

    // Qt reports the last window closed only from inside the event loop.
    QTimer::singleShot(0, qApp, [] {
        for (AlertWindow *w : openAlertWindows())
            w->close();
        // Queued behind whatever the closing posted, so that a last-window report or a quit caused
        // by it is handled before this exit. An ordinary quit gives 0, which 42 cannot be mistaken
        // for.
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(42); }, Qt::QueuedConnection);
    });
    EXPECT_EQ(QCoreApplication::exec(), 42);
    EXPECT_TRUE(lastClosed.isEmpty());
    EXPECT_TRUE(openAlertWindows().isEmpty());
}

} // namespace
