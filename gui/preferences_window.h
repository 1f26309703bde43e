#pragma once

#include "settings/settings.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class FileDialog;
class MessageBoxes;
class SettingsController;

// The alarm clock's counters, as the window's counter row shows them.
struct PreferencesCounters
{
    qint64 reloadCount = 0;
    qint64 checkCount = 0;
};

// What the Preferences window works with; all of it is owned by the program host.
struct PreferencesContext
{
    SettingsController &settings;
    MessageBoxes &boxes;
    FileDialog &fileDialog;
    std::function<PreferencesCounters()> counters;
    // The close check found a saved setting empty: end the program (the main window's unload).
    std::function<void()> onTerminate;
    // Whether the desktop shows notifications: the default of the Notifications box.
    std::function<bool()> notificationsAvailable = {};
};

// The Preferences window, a skin over the settings controller: it shows the settings, hands
// what the user does to the controller and shows what that decides. Constructing it is
// loading it (boxes filled from the saved settings, counter refresh started, Run At Startup
// box set from the entry). It stays hidden until shown. Unloading it deletes it (deleteLater), so each
// later opening loads it afresh.
class PreferencesWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesWindow(PreferencesContext context, QWidget *parent = nullptr);
    ~PreferencesWindow() override;

    // Start-up puts the accepted settings into the boxes.
    void setCalendarFileBox(const QString &text);
    void setSmtpServerBox(const QString &text);
    void setFromAddressBox(const QString &text);
    // What the settings file gave beyond the three boxes, read after this window was loaded:
    // the mail server's security, sign-in name and trust, the notifications choice and the
    // further calendars. A Save writes them back as they are unless the user changes them.
    void takeSettingsRead(const Settings &read);

    // Sets the Run At Startup box from code; a change runs its click handling, setting it to
    // the value it holds runs nothing.
    void setRunAtStartupChecked(bool checked);
    bool isRunAtStartupChecked() const;

    // Unload with the close check. Returns true when the window is unloaded now; false when
    // the check found a saved setting empty and is ending the program itself (after its
    // warning is dismissed).
    bool requestUnload();
    // Unload without the close check, for the end of the program.
    void forceUnload();
    // Unloaded and waiting to be deleted: the next opening must load a new window.
    bool isUnloaded() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    // Centres the window on its screen each time it is shown.
    void showEvent(QShowEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
