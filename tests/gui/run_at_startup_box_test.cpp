#include "tests/gui/prefs_harness.h"

#ifdef Q_OS_UNIX
#include "platform/xdg/xdg_run_at_startup.h"
#endif
#include "settings/program_paths.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <string_view>

namespace {

// The program's own words, kept exactly as they stand.
// Named as the platform names the executable ("brindlecap", "brindlecap.exe").
const QString kMissing = "Error: " + ProgramPaths::exeName() + " not found.";

// How the box is changed: by the user's click or by the host from code. Both must run the
// same handling.
enum class Via
{
    Click,
    Code
};

void setBox(PreferencesWindow *window, bool ticked, Via via)
{
    if (via == Via::Code) {
        window->setRunAtStartupChecked(ticked);
        return;
    }
    auto *box = window->findChild<QCheckBox *>(QLatin1StringView(PrefsIds::runAtStartupBox));
    ASSERT_NE(box, nullptr);
    if (box->isChecked() != ticked)
        box->click();
}

// Reads an Exec value back the way launchers do: desktop-entry string escapes first, then
// field codes (only %% is allowed here), then the arguments with their double quotes.
// Written from the Desktop Entry rules, independently of the code that produces the value.
std::optional<QStringList> parseExec(const QString &value)
{
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        QChar c = value[i];
        if (c == u'\\') {
            if (++i >= value.size())
                return std::nullopt;
            switch (value[i].unicode()) {
            case 's':
                c = u' ';
                break;
            case 'n':
                c = u'\n';
                break;
            case 't':
                c = u'\t';
                break;
            case 'r':
                c = u'\r';
                break;
            case '\\':
                c = u'\\';
                break;
            default:
                return std::nullopt;
            }
        }
        unescaped += c;
    }
    QString expanded;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        if (unescaped[i] == u'%') {
            if (i + 1 >= unescaped.size() || unescaped[i + 1] != u'%')
                return std::nullopt;
            ++i;
        }
        expanded += unescaped[i];
    }
    QStringList args;
    QString current;
    bool inArg = false;
    bool quoted = false;
    for (qsizetype i = 0; i < expanded.size(); ++i) {
        const QChar c = expanded[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\') {
                if (++i >= expanded.size())
                    return std::nullopt;
                const QChar e = expanded[i];
                if (e != u'"' && e != u'`' && e != u'$' && e != u'\\')
                    return std::nullopt;
                current += e;
            } else if (c == u'"' || c == u'`' || c == u'$') {
                return std::nullopt; // must have been escaped
            } else {
                current += c;
            }
        } else if (c == u' ') {
            if (inArg)
                args << current;
            current.clear();
            inArg = false;
        } else if (c == u'"') {
            quoted = true;
            inArg = true;
        } else if (QStringLiteral("\t\n'\\><~|&;$*?#()`").contains(c)) {
            return std::nullopt; // reserved outside quotes
        } else {
            current += c;
            inArg = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArg)
        args << current;
    return args;
}

#ifdef Q_OS_UNIX
QString execLine(const QString &desktopFile)
{
    const QString text = QString::fromUtf8(testutil::readAll(desktopFile));
    for (const QString &line : text.split(u'\n'))
        if (line.startsWith(QStringLiteral("Exec=")))
            return line.mid(5);
    return {};
}
#endif

} // namespace

TEST(ExecParser, ReadsQuotedArgumentsTheWayLaunchersDo)
{
    EXPECT_EQ(parseExec(QStringLiteral("\"/a b/c\" x")), (QStringList{"/a b/c", "x"}));
    EXPECT_EQ(parseExec(QStringLiteral("\"\\\\$x 100%% \\\\\\\\ \\\\\"\"")),
              (QStringList{"$x 100% \\ \""}));
    EXPECT_FALSE(parseExec(QStringLiteral("\"$x\"")).has_value());
    EXPECT_FALSE(parseExec(QStringLiteral("\"100%\"")).has_value());
    EXPECT_FALSE(parseExec(QStringLiteral("/a b'c")).has_value());
}

// ---------------------------------------------------------------------------------------------
// The box's handling, against the fake entry

class RunAtStartupBox : public PrefsHarness, public ::testing::WithParamInterface<Via>
{};

INSTANTIATE_TEST_SUITE_P(ByClickAndByCode, RunAtStartupBox,
                         ::testing::Values(Via::Click, Via::Code), [](const auto &testCase) {
                             return std::string(testCase.param == Via::Click ? "Click" : "Code");
                         });

TEST_P(RunAtStartupBox, TickWritesTheEntryAndClearRemovesIt)
{
    PreferencesWindow *window = load();
    EXPECT_FALSE(window->isRunAtStartupChecked());
    EXPECT_EQ(fakeRun.writes + fakeRun.removes, 0) << "a fresh window with no entry runs nothing";

    setBox(window, true, GetParam());
    EXPECT_TRUE(window->isRunAtStartupChecked());
    EXPECT_EQ(fakeRun.value, paths.exePath);
    EXPECT_EQ(fakeRun.writes, 1);

    setBox(window, false, GetParam());
    EXPECT_FALSE(window->isRunAtStartupChecked());
    EXPECT_EQ(fakeRun.value, QString());
    EXPECT_EQ(fakeRun.removes, 1);

    // Setting the value the box holds runs nothing.
    window->setRunAtStartupChecked(false);
    EXPECT_EQ(fakeRun.removes, 1);
    EXPECT_EQ(fakeRun.writes, 1);
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

TEST_P(RunAtStartupBox, TickWithTheExecutableMissingClearsTheBoxRemovesTheEntryAndSaysSoOnce)
{
    ASSERT_TRUE(QFile::remove(paths.exePath));
    PreferencesWindow *window = load();
    setBox(window, true, GetParam());

    EXPECT_FALSE(window->isRunAtStartupChecked());
    EXPECT_EQ(fakeRun.writes, 0);
    EXPECT_EQ(fakeRun.removes, 1);
    EXPECT_EQ(fakeRun.value, QString());
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].icon, MessageBoxes::Icon::None);
    EXPECT_EQ(boxes.boxes()[0].text, kMissing);
}

TEST_P(RunAtStartupBox, AnEmptyExecutableCountsAsPresent)
{
    ASSERT_TRUE(testutil::writeAll(paths.exePath, QByteArray()));
    PreferencesWindow *window = load();
    setBox(window, true, GetParam());
    EXPECT_TRUE(window->isRunAtStartupChecked());
    EXPECT_EQ(fakeRun.value, paths.exePath);
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

TEST_P(RunAtStartupBox, AFailedWriteLeavesTheBoxClearedWithoutRunningTheHandlingAgain)
{
    fakeRun.writeRefusal = QStringLiteral("cannot write the entry: disk full");
    PreferencesWindow *window = load();
    setBox(window, true, GetParam());
    EXPECT_FALSE(window->isRunAtStartupChecked());
    EXPECT_EQ(fakeRun.writes, 1);
    EXPECT_EQ(fakeRun.removes, 0);
    EXPECT_TRUE(boxes.boxes().isEmpty());

    // The box is usable afterwards: the next tick tries again.
    fakeRun.writeRefusal.clear();
    setBox(window, true, GetParam());
    EXPECT_TRUE(window->isRunAtStartupChecked());
    EXPECT_EQ(fakeRun.value, paths.exePath);
}

TEST_P(RunAtStartupBox, AFailedRemovalShowsTheEntryThatIsStillThere)
{
    fakeRun.value = QStringLiteral("/old/folder/brindlecap");
    PreferencesWindow *window = load();
    ASSERT_TRUE(window->isRunAtStartupChecked());
    fakeRun.removeRefusal = QStringLiteral("cannot remove the entry: read-only");

    setBox(window, false, GetParam());
    EXPECT_TRUE(window->isRunAtStartupChecked());
    EXPECT_EQ(fakeRun.removes, 1);
    EXPECT_EQ(fakeRun.writes, 1) << "only the load wrote";

    // A removal that reports failure while the entry is gone after all: the box stays cleared.
    PreferencesWindow *other = load();
    fakeRun.value.clear();
    setBox(other, false, GetParam());
    EXPECT_FALSE(other->isRunAtStartupChecked());
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

TEST_F(PrefsHarness, LoadingWithAnEntryTicksTheBoxAndRewritesTheEntry)
{
    fakeRun.value = QStringLiteral("/old/folder/brindlecap");
    PreferencesWindow *window = load();
    EXPECT_TRUE(window->isRunAtStartupChecked());
    EXPECT_EQ(fakeRun.value, paths.exePath);
    EXPECT_EQ(fakeRun.writes, 1);
    EXPECT_TRUE(boxes.boxes().isEmpty());

    // Start-up then sets the box from its own, agreeing reading: nothing runs.
    window->setRunAtStartupChecked(true);
    EXPECT_EQ(fakeRun.writes, 1);
}

TEST_F(PrefsHarness, StartUpWithAnEntryButNoExecutableReportsTwiceAndEndsCleared)
{
    ASSERT_TRUE(QFile::remove(paths.exePath));
    fakeRun.value = paths.exePath;

    // As start-up does it: read the entry, load the window, then mirror that reading.
    const bool entryPresent = !fakeRun.read().isEmpty();
    PreferencesWindow *window = load();
    EXPECT_FALSE(window->isRunAtStartupChecked());
    EXPECT_EQ(fakeRun.value, QString());
    EXPECT_EQ(boxes.texts(), QStringList{kMissing});

    window->setRunAtStartupChecked(entryPresent);
    EXPECT_FALSE(window->isRunAtStartupChecked());
    EXPECT_EQ(fakeRun.value, QString());
    EXPECT_EQ(boxes.texts(), (QStringList{kMissing, kMissing}));
    EXPECT_EQ(fakeRun.writes, 0);
}

TEST_F(PrefsHarness, MissingExecutableWithAnEntryThatCannotBeRemovedLeavesTheBoxTicked)
{
    ASSERT_TRUE(QFile::remove(paths.exePath));
    fakeRun.value = paths.exePath;
    fakeRun.removeRefusal = QStringLiteral("cannot remove the entry: read-only");
    PreferencesWindow *window = load();
    EXPECT_TRUE(window->isRunAtStartupChecked());
    EXPECT_EQ(fakeRun.removes, 1);
    EXPECT_EQ(boxes.texts(), QStringList{kMissing});
}

// ---------------------------------------------------------------------------------------------
// The box against the real autostart entry

#ifdef Q_OS_UNIX
// The desktop's autostart entries exist only where the XDG desktops do.
class XdgRunAtStartupBox : public PrefsHarness
{
protected:
    XdgRunAtStartupBox() : configHome(folder + QStringLiteral("/config")), xdg(configHome)
    {
        runAtStartup = &xdg;
    }
    QString entry() const { return configHome + QStringLiteral("/autostart/brindlecap.desktop"); }
    // Puts the executable into a program folder of the given name.
    void installIn(const QString &folderName)
    {
        const QString programFolder = folder + u'/' + folderName;
        ASSERT_TRUE(QDir().mkpath(programFolder));
        paths.exePath = programFolder + QStringLiteral("/brindlecap");
        ASSERT_TRUE(testutil::writeAll(paths.exePath, "#!/bin/sh\n"));
    }

    QString configHome;
    XdgRunAtStartup xdg;
};

TEST_F(XdgRunAtStartupBox, TickWritesAnEntryThatRunsExactlyThisExecutable)
{
    const QString folderNames[] = {
        QStringLiteral("plain"),
        QStringLiteral("with  blanks"),
        QStringLiteral("it's \"quoted\""),
        QStringLiteral("100% $HOME %f"),
        QStringLiteral("back\\slash `tick` ~x;&|*?#()<>"),
    };
    for (const QString &name : folderNames) {
        SCOPED_TRACE(name.toStdString());
        installIn(name);
        PreferencesWindow *window = load();
        window->setRunAtStartupChecked(true);
        ASSERT_TRUE(QFileInfo::exists(entry()));
        const QString exec = execLine(entry());
        EXPECT_EQ(parseExec(exec), QStringList{paths.exePath}) << exec.toStdString();

        window->setRunAtStartupChecked(false);
        EXPECT_FALSE(QFileInfo::exists(entry()));
        EXPECT_TRUE(xdg.read().isEmpty());
    }
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

TEST_F(XdgRunAtStartupBox, AnExistingEntryIsRewrittenWhenTheWindowLoads)
{
    const QByteArray earlier[] = {
        "[Desktop Entry]\nType=Application\nName=Brindlecap\nExec=/old/folder/brindlecap\n",
        QByteArray(), // an empty entry file still counts as an entry
    };
    for (const QByteArray &content : earlier) {
        SCOPED_TRACE(content.toStdString());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(entry()).absolutePath()));
        ASSERT_TRUE(testutil::writeAll(entry(), content));
        PreferencesWindow *window = load();
        EXPECT_TRUE(window->isRunAtStartupChecked());
        EXPECT_EQ(parseExec(execLine(entry())), QStringList{paths.exePath});
    }
}

TEST_F(XdgRunAtStartupBox, StartUpWithAnEntryButNoExecutableRemovesItAndReportsTwice)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry()).absolutePath()));
    ASSERT_TRUE(testutil::writeAll(entry(), "[Desktop Entry]\nExec=/gone/brindlecap\n"));
    ASSERT_TRUE(QFile::remove(paths.exePath));

    const bool entryPresent = !xdg.read().isEmpty();
    PreferencesWindow *window = load();
    EXPECT_FALSE(QFileInfo::exists(entry()));
    window->setRunAtStartupChecked(entryPresent);
    EXPECT_FALSE(window->isRunAtStartupChecked());
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_EQ(boxes.texts(), (QStringList{kMissing, kMissing}));
}

TEST_F(XdgRunAtStartupBox, AnEntryThatCannotBeWrittenLeavesTheBoxCleared)
{
    // The autostart folder cannot be made: a regular file has its name.
    ASSERT_TRUE(QDir().mkpath(configHome));
    ASSERT_TRUE(testutil::writeAll(configHome + QStringLiteral("/autostart"), "not a folder"));
    PreferencesWindow *window = load();
    window->setRunAtStartupChecked(true);
    EXPECT_FALSE(window->isRunAtStartupChecked());
    EXPECT_TRUE(xdg.read().isEmpty());
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

#endif

// ---------------------------------------------------------------------------------------------
// The autostart entry's failures, in words that name the entry. The autostart entry is the
// freedesktop.org desktops' backend, which a Windows build does not have.

#ifdef Q_OS_UNIX
TEST(XdgRunAtStartupFailure, SaysWhatFailedAndWhere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString configHome = dir.filePath(QStringLiteral("config"));
    const QString folder = configHome + QStringLiteral("/autostart");
    const QString entry = folder + QStringLiteral("/brindlecap.desktop");
    XdgRunAtStartup xdg(configHome);

    const auto fileAt = [](const QString &path) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(testutil::writeAll(path, "not a folder"));
    };
    // A folder with something in it where the entry's file belongs: it can be neither replaced
    // nor removed, whoever runs the test.
    const auto folderAtEntry = [&] { fileAt(entry + QStringLiteral("/inside")); };
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        const char *verb;
        QString why; // what follows the entry's path; only its presence when empty
    };
    const Case cases[] = {
        {"the autostart folder is a file", [&] { fileAt(folder); }, "write",
         QStringLiteral("cannot create the folder ") + folder},
        {"the entry is a folder, written", folderAtEntry, "write", {}},
        {"the entry is a folder, removed", folderAtEntry, "remove", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(configHome).removeRecursively());
        c.arrange();
        const bool removing = std::string_view(c.verb) == "remove";
        const Outcome<void> outcome =
            removing ? xdg.remove() : xdg.write(QStringLiteral("/opt/brindlecap"));
        ASSERT_FALSE(outcome.ok());
        const QString prefix = QStringLiteral("cannot %1 the autostart entry %2: ")
                                   .arg(QLatin1StringView(c.verb), entry);
        ASSERT_TRUE(outcome.reason().startsWith(prefix)) << outcome.reason().toStdString();
        const QString why = outcome.reason().mid(prefix.size());
        if (c.why.isEmpty())
            EXPECT_FALSE(why.isEmpty());
        else
            EXPECT_EQ(why, c.why);
    }
}
#endif
