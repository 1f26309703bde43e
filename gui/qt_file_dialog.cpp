#include "gui/qt_file_dialog.h"

#include "gui/create_prompt_file_dialog.h"

#include <QDir>

namespace {

void openForAnswer(QFileDialog *dialog, std::function<void(std::optional<QString>)> onClosed)
{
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

} // namespace

void QtFileDialog::chooseFile(QWidget *owner, const QString &initialDir, const QString &filter,
                              std::function<void(std::optional<QString>)> onClosed)
{
    openForAnswer(new CreatePromptFileDialog(owner, initialDir, filter), std::move(onClosed));
}

void QtFileDialog::chooseFolder(QWidget *owner, const QString &initialDir,
                                std::function<void(std::optional<QString>)> onClosed)
{
    auto *dialog = new QFileDialog(owner, QString(), initialDir);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // As the file dialog: the same look on every desktop, and testable offscreen.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    openForAnswer(dialog, std::move(onClosed));
}
