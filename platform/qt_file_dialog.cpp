/*
 * Opens a file chooser without waiting for it and hands the outcome, a path or nothing, to
 * onClosed.
 */
#include "qt_file_dialog.h"

#include <QFileDialog>

void QtFileDialog::chooseFile(QWidget *owner, const QString &initialDir, const QString &filter,
                              std::function<void(std::optional<QString>)> onClosed)
{
    auto *dialog = new QFileDialog(owner, QString(), initialDir, filter);
    // The dialog frees itself once closed, since nothing here keeps a pointer to it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A name that does not exist may be chosen: the dialog asks before accepting it and
    // creates nothing.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    // Each connection holds its own copy of finish; the shared flag lets whichever signal comes
    // first silence the other, so onClosed runs at most once.
    auto done = std::make_shared<bool>(false);
    auto finish = [done, onClosed = std::move(onClosed)](std::optional<QString> result) {
        if (*done)
            return;
        *done = true;
        if (onClosed)
            onClosed(std::move(result));
    };
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [finish](const QString &file) { finish(file); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [finish] { finish(std::nullopt); });
    dialog->open();
}
