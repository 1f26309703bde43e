/*
 * Asks for a file or a folder in a Qt dialog; the answer reaches onClosed later, nullopt meaning
 * cancelled.
 */
#pragma once

#include "platform/file_dialog.h"

class QtFileDialog final : public FileDialog
{
public:
    void chooseFile(QWidget *owner, const QString &initialDir, const QString &filter,
                    std::function<void(std::optional<QString>)> onClosed) override;
    void chooseFolder(QWidget *owner, const QString &initialDir,
                      std::function<void(std::optional<QString>)> onClosed) override;
};
