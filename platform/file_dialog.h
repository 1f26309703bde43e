#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The Open File dialog, and its kin for a folder. Asynchronous: onClosed gets the chosen full
// path, written with the system's separators (C:\Calendars\home.ics on Windows), or nothing
// when the dialog was cancelled or failed.
class FileDialog
{
public:
    virtual ~FileDialog() = default;
    virtual void chooseFile(QWidget *owner, const QString &initialDir, const QString &filter,
                            std::function<void(std::optional<QString>)> onClosed) = 0;
    virtual void chooseFolder(QWidget *owner, const QString &initialDir,
                              std::function<void(std::optional<QString>)> onClosed) = 0;
};
