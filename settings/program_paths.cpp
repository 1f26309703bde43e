#include "settings/program_paths.h"

#include <QDir>

ProgramPaths ProgramPaths::forFolder(const QString &programFolder)
{
    const QString folder = QDir::toNativeSeparators(programFolder);
    const QChar sep = QDir::separator();
    return ProgramPaths{
        folder + (folder.endsWith(sep) ? QString() : QString(sep)) + exeName(),
        folder + sep + QStringLiteral("brindlecap.txt"),
        folder + sep + QStringLiteral("brindlecap.log"),
    };
}

QString ProgramPaths::exeName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("brindlecap.exe");
#else
    return QStringLiteral("brindlecap");
#endif
}
