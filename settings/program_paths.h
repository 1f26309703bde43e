#pragma once

#include "base/outcome.h"

#include <QString>

// Where the program keeps its files. A portable copy (one that runs from its own folder: the
// build tree, an unpacked folder) keeps them all beside its executable. An installed copy
// keeps its settings and lock in $XDG_CONFIG_HOME/brindlecap and its log and state in
// $XDG_STATE_HOME/brindlecap, since the folder it runs from is not the user's to write.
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

    // Makes the folders an installed copy keeps its files in; the reason names the folder.
    Outcome<void> makeFolders() const;

    // The executable's file name on this platform.
    static QString exeName();
};
