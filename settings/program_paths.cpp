/*
 * Works out where the executable, settings, log, lock and state of this copy of the program are,
 * and makes the folders an installed copy needs. The locate functions decide between a portable
 * and an installed layout, and the for functions turn that decision into paths. The environment is
 * read in the current() functions and handed on as arguments, so the rest depends on its arguments
 * and the file system. Working out paths creates nothing on disk: makeFolders does that, and has
 * to succeed before an installed copy can count on writing its files.
 */
#include "settings/program_paths.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

const QString kSettingsName = QStringLiteral("brindlecap.txt");
const QString kLogName = QStringLiteral("brindlecap.log");
const QString kSubfolder = QStringLiteral("brindlecap");
const QString kWindowsSubfolder = QStringLiteral("Brindlecap");
const QString kMarkerName = QStringLiteral("brindlecap.installed");

// An XDG variable that is unset, empty or relative is to be ignored, and the default used.
QString xdgFolder(const QString &value, const QString &home, const QString &fallback)
{
    // With home /home/u and fallback .config, the relative value "conf" gives /home/u/.config,
    // while the absolute "/data//conf/" is kept and cleaned to /data/conf.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(home + u'/' + fallback);
}

QString canonicalFolder(const QString &folder)
{
    // Empty for a folder that does not exist. The cleaned path then takes its place, so that two
    // different missing folders do not compare equal as two empty strings.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir::fromNativeSeparators(folder)) : canonical;
}

} // namespace

ProgramPaths::Environment ProgramPaths::Environment::current()
{
    return Environment{qEnvironmentVariable("XDG_CONFIG_HOME"),
                       qEnvironmentVariable("XDG_STATE_HOME"), QDir::homePath()};
}

ProgramPaths::WindowsFolders ProgramPaths::WindowsFolders::current()
{
    return WindowsFolders{qEnvironmentVariable("APPDATA"), qEnvironmentVariable("LOCALAPPDATA"),
                          QDir::homePath()};
}

ProgramPaths ProgramPaths::forFolder(const QString &programFolder)
{
    const QString folder = QDir::toNativeSeparators(programFolder);
    const QChar sep = QDir::separator();
    // installed keeps its default of false, which tells makeFolders to do nothing for this copy.
    ProgramPaths paths;
    paths.exePath = folder + (folder.endsWith(sep) ? QString() : QString(sep)) + exeName();
    paths.prefsPath = folder + sep + kSettingsName;
    paths.logPath = folder + sep + kLogName;
    paths.lockFolder = folder;
    paths.stateFolder = folder;
    return paths;
}

ProgramPaths ProgramPaths::forInstalled(const QString &exeFolder, const Environment &env)
{
    // With neither variable set and home /home/u, the settings are
    // /home/u/.config/brindlecap/brindlecap.txt and the log is
    // /home/u/.local/state/brindlecap/brindlecap.log.
    const QString config =
        xdgFolder(env.xdgConfigHome, env.home, QStringLiteral(".config")) + u'/' + kSubfolder;
    const QString state =
        xdgFolder(env.xdgStateHome, env.home, QStringLiteral(".local/state")) + u'/' + kSubfolder;
    ProgramPaths paths;
    paths.exePath = QDir::cleanPath(exeFolder + u'/' + exeName());
    paths.prefsPath = config + u'/' + kSettingsName;
    paths.logPath = state + u'/' + kLogName;
    paths.lockFolder = config;
    paths.stateFolder = state;
    paths.installed = true;
    return paths;
}

// An empty installedBinFolder, as a build without an install folder gives, makes the copy portable
// wherever it runs.
ProgramPaths ProgramPaths::locate(const QString &exeFolder, const QString &installedBinFolder,
                                  const Environment &env)
{
    // Compared as the file system sees them, so that a link to the bin folder counts.
    if (!installedBinFolder.isEmpty()
        && canonicalFolder(exeFolder) == canonicalFolder(installedBinFolder))
        return forInstalled(exeFolder, env);
    return forFolder(exeFolder);
}

ProgramPaths ProgramPaths::forWindowsInstalled(const QString &exeFolder,
                                               const WindowsFolders &folders)
{
    // The same defaults as Windows' own, for a variable that is unset or not a full path.
    const QString roaming =
        xdgFolder(folders.appData, folders.home, QStringLiteral("AppData/Roaming")) + u'/'
        + kWindowsSubfolder;
    const QString local =
        xdgFolder(folders.localAppData, folders.home, QStringLiteral("AppData/Local")) + u'/'
        + kWindowsSubfolder;
    // Paths are joined with '/' throughout and converted once at the end, so that no path mixes
    // the two separators.
    const auto native = [](const QString &path) { return QDir::toNativeSeparators(path); };
    ProgramPaths paths;
    paths.exePath = native(QDir::cleanPath(exeFolder + u'/' + exeName()));
    paths.prefsPath = native(roaming + u'/' + kSettingsName);
    paths.logPath = native(local + u'/' + kLogName);
    paths.lockFolder = native(roaming);
    paths.stateFolder = native(local);
    paths.installed = true;
    return paths;
}

ProgramPaths ProgramPaths::locateWindows(const QString &exeFolder, const WindowsFolders &folders)
{
    // isFile, so a folder that happens to have the marker's name does not make the copy an
    // installed one.
    if (QFileInfo(exeFolder + u'/' + kMarkerName).isFile())
        return forWindowsInstalled(exeFolder, folders);
    return forFolder(exeFolder);
}

QString ProgramPaths::installedMarkerName() { return kMarkerName; }

ProgramPaths ProgramPaths::locateCurrent(const QString &exeFolder)
{
#ifdef Q_OS_WIN
    return locateWindows(exeFolder, WindowsFolders::current());
#else
    return locate(exeFolder, installedBinFolder(), Environment::current());
#endif
}

QString ProgramPaths::installedBinFolder()
{
// A Windows copy tells by its marker file instead (locateWindows).
#if defined(BRINDLECAP_INSTALL_BINDIR) && !defined(Q_OS_WIN)
    return QStringLiteral(BRINDLECAP_INSTALL_BINDIR);
#else
    return QString();
#endif
}

Outcome<void> ProgramPaths::makeFolders() const
{
    if (!installed)
        return Outcome<void>::success();
    for (const QString &folder : {lockFolder, stateFolder}) {
        std::error_code error;
        // The overload with an error_code reports a failure there instead of throwing, and a
        // folder that is there already is no error.
        std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), error);
        // An existing folder passes the step above even when the user may not write in it, so that
        // is tested here. error is then unset, and the reason has to be the program's own words.
        // The first folder that fails ends the loop.
        if (error || !QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable()) {
            const QString reason = error ? QString::fromLocal8Bit(error.message())
                                         : QStringLiteral("it cannot be written");
            return Outcome<void>::failure(
                QStringLiteral("Brindlecap cannot keep its files in %1 (%2).").arg(folder, reason));
        }
    }
    return Outcome<void>::success();
}

QString ProgramPaths::exeName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("brindlecap.exe");
#else
    return QStringLiteral("brindlecap");
#endif
}
