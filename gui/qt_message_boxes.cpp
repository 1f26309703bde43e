/*
 * Shows notices and yes/no questions as application-modal boxes. Both calls return at once, and
 * the answer comes through a callback run when the box finishes. The boxes have no parent and
 * delete themselves on closing, so no caller holds or frees one.
 */
#include "gui/qt_message_boxes.h"

#include <QApplication>
#include <QMessageBox>

void QtMessageBoxes::show(Icon icon, const QString &text, std::function<void()> onDismissed)
{
    auto *box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Brindlecap"));
    box->setText(text);
    box->setStandardButtons(QMessageBox::Ok);
    switch (icon) {
    case Icon::None:
        box->setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box->setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    }
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box, [onDismissed = std::move(onDismissed)](int) {
        // The callback may be left out, and calling an empty std::function would throw.
        if (onDismissed)
            onDismissed();
    });
    // show(), not open(): open() would make the box modal only to its (absent) parent.
    box->show();
}

void QtMessageBoxes::ask(const QString &text, std::function<void(bool yes)> answered)
{
    auto *box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Brindlecap"));
    box->setText(text);
    box->setIcon(QMessageBox::Question);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Enter on the untouched box and Escape both give No, so answered gets true only when the user
    // picks Yes.
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box,
                     [answered = std::move(answered)](int result) {
                         if (answered)
                             answered(result == QMessageBox::Yes);
                     });
    box->show();
}
