/*
 * Exercises TrayIcon through its menu, its three request signals and the system tray icon it
 * wraps. The fixture owns one TrayIcon with a spy on each signal, and counts() turns the spies
 * into one list to compare. Google Test builds a new fixture for each test, so nothing carries
 * over between tests. Cases inside one test do share it, so those loops reset what the previous
 * case left behind.
 */
#include "gui/tray_icon.h"
#include "gui/tray_ids.h"
#include "tests/support/qt_printers.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace {

class TrayIconTest : public ::testing::Test
{
protected:
    TrayIconTest()
        : preferences(&tray, &TrayIcon::preferencesRequested),
          reload(&tray, &TrayIcon::reloadRequested), close(&tray, &TrayIcon::closeRequested)
    {
    }

    // Signals seen so far, as {preferences, reload, close}.
    std::vector<int> counts() const
    {
        // Comparing all three counts at once also catches a signal sent besides the expected one.
        // The casts avoid narrowing inside the braces.
        return {int(preferences.count()), int(reload.count()), int(close.count())};
    }

    // Must stay above the spies: members are initialised in this order, and each spy connects to
    // the finished icon.
    TrayIcon tray;
    QSignalSpy preferences;
    QSignalSpy reload;
    QSignalSpy close;
};

TEST_F(TrayIconTest, MenuIsCloseSeparatorReloadPreferences)
{
    struct Item
    {
        QString text;
        QString name;
        bool separator;
    };
    const Item expected[] = {
        {QStringLiteral("&Close"), QLatin1StringView(TrayIds::closeItem), false},
        {QString(), QLatin1StringView(TrayIds::separator), true},
        {QStringLiteral("&Reload Calendar"), QLatin1StringView(TrayIds::reloadItem), false},
        {QStringLiteral("&Preferences"), QLatin1StringView(TrayIds::preferencesItem), false},
    };
    const QList<QAction *> actions = tray.menu()->actions();
    // Stops here on a mismatch, since the loop and the fixed indexes below rely on four entries.
    ASSERT_EQ(actions.size(), std::size(expected));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(actions[i]->text(), expected[i].text);
        EXPECT_EQ(actions[i]->objectName(), expected[i].name);
        EXPECT_EQ(actions[i]->isSeparator(), expected[i].separator);
    }
    EXPECT_EQ(actions[0], tray.closeAction());
    EXPECT_EQ(actions[2], tray.reloadAction());
    EXPECT_EQ(actions[3], tray.preferencesAction());
}

// The menu items keep the designer names the program is known by; the constants only spell them.
TEST_F(TrayIconTest, MenuItemsKeepTheirDesignerNames)
{
    // The names are written out instead of taken from TrayIds, so a changed constant fails here
    // even though the test above, which compares with the constants, still passes. value(1) gives
    // null for a menu that is too short.
    const struct
    {
        const char *designerName;
        QAction *action;
    } cases[] = {
        {"mnuClose", tray.closeAction()},
        {"seperator", tray.menu()->actions().value(1)},
        {"mnuReload", tray.reloadAction()},
        {"mnuOptions", tray.preferencesAction()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.designerName);
        ASSERT_NE(c.action, nullptr);
        EXPECT_EQ(c.action->objectName(), QLatin1StringView(c.designerName));
    }
}

TEST_F(TrayIconTest, EachMenuCommandAsksForItsOwnAction)
{
    const struct
    {
        QAction *action;
        std::vector<int> counts;
    } cases[] = {
        {tray.closeAction(), {0, 0, 1}},
        {tray.reloadAction(), {0, 1, 0}},
        {tray.preferencesAction(), {1, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action->objectName().toStdString());
        // Without these resets the second case would read {0, 1, 1}, still holding the close
        // request of the first.
        preferences.clear();
        reload.clear();
        close.clear();
        c.action->trigger();
        EXPECT_EQ(counts(), c.counts);
    }
}

TEST_F(TrayIconTest, OnlyDoubleClickAndContextRequestAct)
{
    const struct
    {
        QSystemTrayIcon::ActivationReason reason;
        const char *name;
        int preferencesCount;
        bool menuShown;
    } cases[] = {
        {QSystemTrayIcon::DoubleClick, "double-click", 1, false},
        {QSystemTrayIcon::Context, "context", 0, true},
        {QSystemTrayIcon::Trigger, "single click", 0, false},
        {QSystemTrayIcon::MiddleClick, "middle click", 0, false},
        {QSystemTrayIcon::Unknown, "unknown", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        preferences.clear();
        // The context case leaves the menu open, which would make the single click after it look
        // as if it had shown the menu.
        tray.menu()->hide();
        emit tray.systemTrayIcon()->activated(c.reason);
        // The inner parentheses keep the macro from splitting its arguments at the commas in the
        // braces.
        EXPECT_EQ(counts(), (std::vector<int>{c.preferencesCount, 0, 0}));
        EXPECT_EQ(tray.menu()->isVisible(), c.menuShown);
    }
    tray.menu()->hide();
}

TEST_F(TrayIconTest, ShowsTheTipAndTheProgramIconInAllSizes)
{
    EXPECT_EQ(tray.systemTrayIcon()->toolTip(), "Brindlecap Beta1.1");
    const QIcon icon = tray.systemTrayIcon()->icon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 24, 32, 48}) {
        SCOPED_TRACE(size);
        // Asks for the size itself to be in the icon; a pixmap of the right size alone could have
        // been scaled down from a larger image.
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        EXPECT_EQ(icon.pixmap(size).toImage().size(), QSize(size, size));
    }
}

TEST_F(TrayIconTest, AddedUntilRemoved)
{
    EXPECT_FALSE(tray.isAdded());
    tray.add();
    EXPECT_TRUE(tray.isAdded());
    // Shown at once where a notification area exists; otherwise waiting for one to appear.
    EXPECT_EQ(tray.systemTrayIcon()->isVisible(), QSystemTrayIcon::isSystemTrayAvailable());
    tray.remove();
    EXPECT_FALSE(tray.isAdded());
    EXPECT_FALSE(tray.systemTrayIcon()->isVisible());
}

} // namespace
