/*
 * Owns the tray icon and its menu and passes the menu's actions on as signals of TrayIcon. The
 * constructor builds the menu but shows nothing; add shows the icon and remove hides it. The
 * pointers handed out lead into d and die with the TrayIcon.
 */
#include "tray_icon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

// Placeholder until the tray icon lands.
struct TrayIcon::Private {
    QSystemTrayIcon icon;
    // QMenu is a widget, so a QApplication has to exist before a Private is made.
    QMenu menu;
    // The menu owns these and deletes them with itself.
    QAction *close = nullptr, *reload = nullptr, *prefs = nullptr;
};
TrayIcon::TrayIcon(QObject *parent) : QObject(parent), d(new Private)
{
    d->close = d->menu.addAction(QStringLiteral("&Close"));
    d->menu.addSeparator();
    d->reload = d->menu.addAction(QStringLiteral("&Reload Calendar"));
    d->prefs = d->menu.addAction(QStringLiteral("&Preferences"));
    connect(d->close, &QAction::triggered, this, &TrayIcon::closeRequested);
    connect(d->reload, &QAction::triggered, this, &TrayIcon::reloadRequested);
    connect(d->prefs, &QAction::triggered, this, &TrayIcon::preferencesRequested);
}
TrayIcon::~TrayIcon() { delete d; }
void TrayIcon::add() { d->icon.setToolTip(QStringLiteral("Brindlecap Beta1.1")); d->icon.show(); }
void TrayIcon::remove() { d->icon.hide(); }
bool TrayIcon::isAdded() const { return d->icon.isVisible(); }
QSystemTrayIcon *TrayIcon::systemTrayIcon() const { return &d->icon; }
QMenu *TrayIcon::menu() const { return &d->menu; }
QAction *TrayIcon::closeAction() const { return d->close; }
QAction *TrayIcon::reloadAction() const { return d->reload; }
QAction *TrayIcon::preferencesAction() const { return d->prefs; }
