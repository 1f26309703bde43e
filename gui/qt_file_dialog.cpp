#include "gui/qt_file_dialog.h"

#include "gui/create_prompt_file_dialog.h"

#include <QDir>

void QtFileDialog::chooseFile(QWidget *owner, const QString &initialDir, const QString &filter,
                              std::function<void(std::optional<QString>)> onClosed)
{
    auto *dialog = new CreatePromptFileDialog(owner, initialDir, filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto done = std::make_shared<bool>(false);
    auto finish = [done, onClosed = std::move(onClosed)](std::optional<QString> result) {
        if (*done)
            return;
        *done = true;
        if (onClosed)
            onClosed(std::move(result));
    };
    // Qt's dialog answers with '/' on every system; the path is shown to the user and saved
    // in the settings file, where a Windows path has its backslashes.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [finish](const QString &file) { finish(QDir::toNativeSeparators(file)); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [finish] { finish(std::nullopt); });
    dialog->open();
}
