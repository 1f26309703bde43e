#pragma once

#include "base/outcome.h"
#include "settings/settings.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <utility>

class FileDialog;
class MessageBoxes;
class QButtonGroup;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QCheckBox;
class QPushButton;
class QSpinBox;
class SettingsController;

// Adds a further calendar: a file or a folder (typed or browsed for) or an address, with the
// sign-in for an address (the password masked; it goes to the keyring with Save, never to the
// settings file), the calendars found on a CalDAV server to choose from, what its alarms do and
// whether its mail alarms send mail.
class CalendarDialog : public QDialog
{
    Q_OBJECT
public:
    // Takes the calendar the user confirmed; a refusal keeps the dialog open and its reason is
    // shown.
    using Accept = std::function<Outcome<void>(const CalendarSetting &calendar,
                                               const std::optional<QString> &password)>;
    CalendarDialog(QWidget *parent, SettingsController &settings, FileDialog &fileDialog,
                   MessageBoxes &boxes, Accept onAccept);

    // The calendar as the fields describe it.
    CalendarSetting calendar() const;
    // The password typed for an address; nothing for a file or folder, or when none was typed.
    std::optional<QString> typedPassword() const;

    void accept() override;

private:
    bool isAddress() const;
    void sourceChanged();
    void showSignIn();
    void findCalendars();
    void offerTrust(const QString &server, const QString &reason, const QString &fingerprint);
    // The certificate trusted for this address's host, if any.
    QString trustedFor(const QString &address) const;
    void browse(bool folder);

    SettingsController &m_settings;
    FileDialog &m_fileDialog;
    MessageBoxes &m_boxes;
    Accept m_onAccept;

    QLineEdit *m_source = nullptr;
    QLabel *m_kind = nullptr;
    // The rows of the sign-in: user name, password, Find, and the calendars found.
    QFormLayout *m_form = nullptr;
    int m_firstSignInRow = 0;
    QLineEdit *m_userName = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_find = nullptr;
    QLabel *m_found = nullptr;
    QListWidget *m_foundList = nullptr;
    QButtonGroup *m_alarms = nullptr;
    QSpinBox *m_minutes = nullptr;
    QCheckBox *m_sendMail = nullptr;
    // The host whose certificate the user chose to trust, and its fingerprint.
    std::pair<QString, QString> m_trusted;
    // Counts the searches, so that the answer of one the user has moved on from is dropped.
    int m_search = 0;
};
