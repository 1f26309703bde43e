#pragma once

#include <QFileDialog>

// An Open File dialog that accepts the name of a file that does not exist only after asking
// whether to create it. Nothing is created: the name is simply returned.
class CreatePromptFileDialog : public QFileDialog
{
    Q_OBJECT
public:
    CreatePromptFileDialog(QWidget *parent, const QString &initialDir, const QString &filter);

    void accept() override;

private:
    bool m_confirmed = false;
};
