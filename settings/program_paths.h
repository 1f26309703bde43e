#pragma once

#include "base/outcome.h"

#include <QString>

// Where the program keeps its files. A portable copy (one that runs from its own folder: the
// build tree, an unpacked folder) keeps them all beside its executable. An installed copy
// keeps its settings and lock in $XDG_CONFIG_HOME/brindlecap and its log and state in
// $XDG_STATE_HOME/brindlecap, since the folder it runs from is not the user's to write. On
// Windows an installed copy keeps its settings and lock in %APPDATA%\Brindlecap (they roam
// with the user) and the rest in %LOCALAPPDATA%\Brindlecap (this machine's).
struct ProgramPaths
{
    QString exePath;
    QString prefsPath;
    QString logPath;
    // The folder of the single-instance lock: the settings' folder, so that one set of
    // settings is served by one running program.
    QString lockFolder;
    // The folder for what the program remembers between runs besides its settings.
    QString stateFolder;
    bool installed = false;

    // What the XDG locations are made from; empty when unset.
    struct Environment
    {
        QString xdgConfigHome;
        QString xdgStateHome;
        QString home;
        static Environment current();
    };

    // Where Windows keeps a user's files; empty when unset.
    struct WindowsFolders
    {
        QString appData;      // %APPDATA%
        QString localAppData; // %LOCALAPPDATA%
        QString home;         // %USERPROFILE%, for the defaults of the other two
        static WindowsFolders current();
    };

    // A portable copy in this folder. A folder that already ends in a separator (a file-system
    // root) gets no second one for the executable, while the other files always get one.
    static ProgramPaths forFolder(const QString &folder);
    // An installed copy whose executable is in exeFolder.
    static ProgramPaths forInstalled(const QString &exeFolder, const Environment &env);
    // A copy is installed when it runs from the bin folder of the prefix it was built for
    // (installedBinFolder); every other copy is portable.
    static ProgramPaths locate(const QString &exeFolder, const QString &installedBinFolder,
                               const Environment &env);
    // The bin folder this build installs into.
    static QString installedBinFolder();

    // A Windows copy installed in exeFolder.
    static ProgramPaths forWindowsInstalled(const QString &exeFolder,
                                            const WindowsFolders &folders);
    // A Windows copy is installed when the installer's marker file (installedMarkerName()) is
    // beside its executable: an unpacked zip has none, wherever it was unpacked.
    static ProgramPaths locateWindows(const QString &exeFolder, const WindowsFolders &folders);
    static QString installedMarkerName();

    // This platform's rule for a copy running from exeFolder, in the current environment.
    static ProgramPaths locateCurrent(const QString &exeFolder);

    // Makes the folders an installed copy keeps its files in; the reason names the folder.
    Outcome<void> makeFolders() const;

    // The executable's file name on this platform.
    static QString exeName();
};
