/*
 * Tests the dialogs built on Qt itself: the file dialog that asks about a missing file, the
 * chooser that hands its owner a path, and the message boxes. Each test opens the real widget,
 * finds it through its parent or as the active modal widget, and presses or accepts it in code.
 * The results are read straight after that call, with no wait in between, so signals and callbacks
 * must arrive before it returns.
 */
#include "gui/create_prompt_file_dialog.h"
#include "gui/qt_file_dialog.h"
#include "gui/qt_message_boxes.h"
#include "tests/support/qt_printers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Searches the parent's children at any depth. Hidden boxes are passed over, because one already
// answered may still exist as a child; null means no question is being asked.
QMessageBox *openQuestion(QWidget *parent)
{
    for (QMessageBox *box : parent->findChildren<QMessageBox *>())
        if (box->isVisible())
            return box;
    return nullptr;
}

// Runs both answers against the same missing path, each with its own dialog. Since the file must
// still be missing after No, the Yes round starts from the same state.
TEST(CreatePromptFileDialogTest, AMissingFileIsAcceptedOnlyAfterYesAndNothingIsCreated)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("new.ics");
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        CreatePromptFileDialog dialog(nullptr, dir.path(), QStringLiteral("ICS Files (*.ics)"));
        // The spy is attached before the dialog is shown, so a signal sent too early would be
        // counted.
        QSignalSpy selected(&dialog, &QFileDialog::fileSelected);
        dialog.show();
        dialog.selectFile(missing);
        dialog.accept();

        QMessageBox *question = openQuestion(&dialog);
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->text().contains(QStringLiteral("does not exist")));
        EXPECT_TRUE(selected.isEmpty()); // nothing chosen before the answer
        question->button(answer)->click();

        if (answer == QMessageBox::Yes) {
            ASSERT_EQ(selected.size(), 1);
            // First emission, first argument: the path that was accepted.
            EXPECT_EQ(selected[0][0].toString(), missing);
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(selected.isEmpty());
            EXPECT_TRUE(dialog.isVisible()); // back to choosing
        }
        // Yes accepts the name and no more; making the file is not the dialog's work.
        EXPECT_FALSE(QFile::exists(missing));
    }
}

TEST(CreatePromptFileDialogTest, AnExistingFileNeedsNoQuestion)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("home.ics");
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(existing).open(QIODevice::WriteOnly);
    CreatePromptFileDialog dialog(nullptr, dir.path(), QStringLiteral("ICS Files (*.ics)"));
    QSignalSpy selected(&dialog, &QFileDialog::fileSelected);
    dialog.show();
    dialog.selectFile(existing);
    dialog.accept();
    EXPECT_EQ(openQuestion(&dialog), nullptr);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0][0].toString(), existing);
}

// What the owner gets back from the dialog it opened: the chosen path as the system writes it
// (backslashes on Windows, where Qt's dialog itself answers with '/'), or nothing on Cancel.
TEST(QtFileDialogTest, TheOwnerGetsTheChosenPathWithTheSystemsSeparatorsOrNothingOnCancel)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("home.ics"); // '/' between its parts everywhere
    QFile(existing).open(QIODevice::WriteOnly);
    for (const bool chosen : {true, false}) {
        SCOPED_TRACE(chosen ? "chosen" : "cancelled");
        QWidget owner;
        QtFileDialog fileDialog;
        // Two layers, because two things are asked: the outer one is set once the callback has
        // run, the inner one holds a path unless the user cancelled. Cancel therefore gives a set
        // outer and an empty inner value.
        std::optional<std::optional<QString>> answer;
        fileDialog.chooseFile(&owner, dir.path(), QStringLiteral("ICS Files (*.ics)"),
                              [&answer](std::optional<QString> path) { answer = path; });
        // The dialog is looked up as a child of its owner, so the owner's destruction at the end
        // of the round takes it along.
        auto *dialog = owner.findChild<CreatePromptFileDialog *>();
        ASSERT_NE(dialog, nullptr);
        if (chosen) {
            dialog->selectFile(existing);
            dialog->accept();
        } else {
            dialog->reject();
        }
        ASSERT_TRUE(answer.has_value());
        if (chosen) {
            EXPECT_EQ(answer->value_or(QString()), QDir::toNativeSeparators(existing));
            // Where the separator is '/', both sides are true; on Windows the path must hold no
            // '/' and both are false.
            EXPECT_EQ(answer->value_or(QString()).contains(u'/'), QDir::separator() == u'/');
        } else {
            EXPECT_FALSE(answer->has_value());
        }
    }
}

// The same contract as for files, with the dialog also held to folders, both in what it accepts
// and in what it lists.
TEST(QtFileDialogTest, AFolderIsChosenAmongFoldersOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("calendars"));
    const QString folder = dir.filePath("calendars");
    for (const bool chosen : {true, false}) {
        SCOPED_TRACE(chosen ? "chosen" : "cancelled");
        QWidget owner;
        QtFileDialog fileDialog;
        std::optional<std::optional<QString>> answer;
        fileDialog.chooseFolder(&owner, dir.path(),
                                [&answer](std::optional<QString> path) { answer = path; });
        auto *dialog = owner.findChild<QFileDialog *>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
        if (chosen) {
            dialog->selectFile(folder);
            // QFileDialog makes accept protected while QDialog has it public. The call is virtual,
            // so the file dialog's own version still runs.
            static_cast<QDialog *>(dialog)->accept();
        } else {
            dialog->reject();
        }
        ASSERT_TRUE(answer.has_value());
        if (chosen)
            EXPECT_EQ(answer->value_or(QString()), QDir::toNativeSeparators(folder));
        else
            EXPECT_FALSE(answer->has_value());
    }
}

TEST(QtMessageBoxesTest, ABoxIsModalToTheWholeProgramAndAnswersWhenDismissed)
{
    QtMessageBoxes boxes;
    int dismissed = 0;
    boxes.show(MessageBoxes::Icon::Warning, QStringLiteral("Fields were left blank!\r\nClosing..."),
               [&] { ++dismissed; });
    // The box is given no parent here, so it is found as the active modal widget. The cast gives
    // null if that is some other kind of widget.
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->windowTitle(), "Brindlecap");
    EXPECT_EQ(box->text(), "Fields were left blank!\r\nClosing...");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    // Zero here shows that show returns while the box is still open, and that the callback waits
    // for the button.
    EXPECT_EQ(dismissed, 0);
    box->button(QMessageBox::Ok)->click();
    EXPECT_EQ(dismissed, 1);
}

} // namespace
