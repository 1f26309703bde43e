/*
 * Lets the user choose a file that does not exist, but only after a Yes to a question. accept()
 * passes an existing file on at once; otherwise it opens the question and returns, and the
 * question's finished signal completes the choice or leaves the dialog open.
 */
#include "gui/create_prompt_file_dialog.h"

#include <QFileInfo>
#include <QMessageBox>

CreatePromptFileDialog::CreatePromptFileDialog(QWidget *parent, const QString &initialDir,
                                               const QString &filter)
    : QFileDialog(parent, QString(), initialDir, filter)
{
    // ExistingFile would make Qt itself refuse a missing name.
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog everywhere, so that the question below is always asked.
    setOption(QFileDialog::DontUseNativeDialog, true);
}

void CreatePromptFileDialog::accept()
{
    const QStringList files = selectedFiles();
    if (m_confirmed || files.size() != 1 || QFileInfo::exists(files.first())) {
        QFileDialog::accept();
        return;
    }
    auto *question = new QMessageBox(QMessageBox::Question, windowTitle(),
                                     QDir::toNativeSeparators(files.first())
                                         + QStringLiteral("\nThis file does not exist.\n"
                                                          "Do you want to create it?"),
                                     QMessageBox::Yes | QMessageBox::No, this);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    connect(question, &QMessageBox::finished, this, [this](int answer) {
        if (answer != QMessageBox::Yes)
            return; // back to the dialog, as if nothing had been chosen
        // Stays set, so a later accept() on this dialog does not ask again.
        m_confirmed = true;
        QFileDialog::accept();
    });
    question->open();
}
