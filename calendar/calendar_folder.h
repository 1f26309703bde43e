#pragma once

#include "base/outcome.h"

#include <QString>
#include <QStringList>

// The calendar files of a folder, as sync tools keep a calendar (one event a file, the
// "vdir" layout): every regular file whose name ends in ".ics", in any case, in the folder and
// in its subfolders. Links are followed, to files and to folders, but no file is listed twice
// and no folder walked twice, however many links lead to it; so a link back up the tree ends
// there. What a name ending in ".ics" holds is the reader's to judge: a link to nowhere is
// listed, for the reading to tell.
class CalendarFolder
{
public:
    struct Listing
    {
        // Under the folder as given, a folder's files by name before its subfolders', each
        // subfolder in order of its name.
        QStringList files;
        // The folders looked into, the folder itself first: each once.
        QStringList folders;
        // The subfolders that could not be looked into, each reason naming its folder.
        QStringList failures;
    };
    // A failure when the folder itself cannot be looked into; its reason names the folder.
    static Outcome<Listing> list(const QString &folder);
};
