#pragma once

#include "settings/settings.h"

#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class OAuthSignIn;
class QComboBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QPushButton;
class QTimer;
class SettingsController;

// The mail server's security, sign-in and trusted certificate, edited beside the Preferences
// window's server box. It holds what the user typed until the Preferences window is saved;
// the password it takes goes to the keyring then, never to the settings file. A sign-in
// through an OAuth2 provider is made here at once, in the browser: its refresh token (and a
// client secret) go to the keyring when it succeeds.
class MailServerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit MailServerDialog(QWidget *parent = nullptr);
    ~MailServerDialog() override;

    // Without a controller, Sign in and Sign out are not offered. openUrl opens the browser
    // (QDesktopServices::openUrl unless a test gives its own); signInMs bounds the wait.
    void setSignIn(SettingsController *controller, std::function<bool(const QUrl &)> openUrl = {},
                   int signInMs = 5 * 60 * 1000);

    // Fills the fields; password is what was typed before (nullopt: none typed, the saved one
    // stays).
    void setValues(const Settings &settings, const std::optional<QString> &password);
    // The settings with this dialog's fields put in.
    Settings applyTo(Settings settings) const;
    // The password typed, if any; an empty one typed with no user name counts as none.
    std::optional<QString> typedPassword() const;

private:
    void updateSignInKind();
    void showSignInState();
    void signIn();
    void signOut();
    void endSignIn(const QString &state);

    QComboBox *m_security = nullptr;
    QLineEdit *m_userName = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_trusted = nullptr;
    QPushButton *m_forget = nullptr;
    QComboBox *m_signInKind = nullptr;
    QLineEdit *m_clientId = nullptr;
    QLineEdit *m_clientSecret = nullptr;
    QLineEdit *m_authorizeUrl = nullptr;
    QLineEdit *m_tokenUrl = nullptr;
    QLineEdit *m_scope = nullptr;
    QPushButton *m_signIn = nullptr;
    QPushButton *m_signOut = nullptr;
    QLabel *m_signInState = nullptr;
    QString m_trustedCertificate;
    bool m_passwordTyped = false;
    Settings m_values;

    SettingsController *m_controller = nullptr;
    std::function<bool(const QUrl &)> m_openUrl;
    int m_signInMs = 5 * 60 * 1000;
    QNetworkAccessManager *m_network = nullptr;
    OAuthSignIn *m_flow = nullptr;
};
