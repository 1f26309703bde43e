#pragma once

#include "settings/settings.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The mail server's security, sign-in and trusted certificate, edited beside the Preferences
// window's server box. It holds what the user typed until the Preferences window is saved;
// the password it takes goes to the keyring then, never to the settings file.
class MailServerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit MailServerDialog(QWidget *parent = nullptr);

    // Fills the fields; password is what was typed before (nullopt: none typed, the saved one
    // stays).
    void setValues(const Settings &settings, const std::optional<QString> &password);
    // The settings with this dialog's fields put in.
    Settings applyTo(Settings settings) const;
    // The password typed, if any; an empty one typed with no user name counts as none.
    std::optional<QString> typedPassword() const;

private:
    QComboBox *m_security = nullptr;
    QLineEdit *m_userName = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_trusted = nullptr;
    QPushButton *m_forget = nullptr;
    QString m_trustedCertificate;
    bool m_passwordTyped = false;
};
