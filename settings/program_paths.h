#pragma once

#include <QString>

// The three files of a program kept in a folder. A folder that already ends in a separator (a
// file-system root) gets no second one for the executable, while the settings and the log
// always get one added.
struct ProgramPaths
{
    QString exePath;
    QString prefsPath;
    QString logPath;

    static ProgramPaths forFolder(const QString &folder);
    // The executable's file name on this platform.
    static QString exeName();
};
