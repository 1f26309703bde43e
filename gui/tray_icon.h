#pragma once

#include <QObject>

#include <memory>

class QAction;
class QIcon;
class QMenu;
class QSystemTrayIcon;

// The icon in the notification area, with the tip "Brindlecap Beta1.1" (and below it what the
// program knows of the alarms to come) and the menu
// Close / separator / Reload Calendar / Preferences. Only the double-click and the context
// request act.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // Registers the icon. When no notification area exists yet, it appears as soon as one does.
    void add();
    void remove();
    // Registered by add() and not yet removed, whether or not a notification area shows it yet.
    bool isAdded() const;
    // Added and shown by a notification area: the user can reach the program through it.
    bool isShown() const;

    // The tip is the program's name, then this status on the lines below it.
    void setStatus(const QString &status);
    // A short message from the icon, where the notification area can show one.
    void showMessage(const QString &text);
    QString toolTip() const;

    QSystemTrayIcon *systemTrayIcon() const;
    QMenu *menu() const;
    QAction *closeAction() const;
    QAction *reloadAction() const;
    QAction *preferencesAction() const;

    // The program's icon (16, 24, 32 and 48 pixels), used by the tray and every window.
    static QIcon programIcon();

signals:
    void preferencesRequested();
    void reloadRequested();
    void closeRequested();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
