/*
 * Puts the program in the notification area: the icon and its menu are built once, and menu
 * choices and double-clicks become signals for others to connect to. add() shows the icon or,
 * while no notification area exists, starts a poll that shows it later; remove() undoes both. The
 * added flag holds what was asked for, and isShown() checks it against what the desktop really
 * shows.
 */
#include "gui/tray_icon.h"

#include "gui/tray_ids.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// How often to look for a notification area that was missing when the icon was added.
constexpr int kTrayPollMs = 3000;
constexpr int kMessageMs = 5000;

// The program's own words, kept exactly as they stand, typos included.
const QString kTip = QStringLiteral("Brindlecap Beta1.1");
const QString kCloseText = QStringLiteral("&Close");
const QString kReloadText = QStringLiteral("&Reload Calendar");
const QString kPreferencesText = QStringLiteral("&Preferences");

} // namespace

// Outside the namespace: the resource initialiser it names is a global function.
static void initResources()
{
    // The resources live in a static library: without this reference the linker drops them.
    Q_INIT_RESOURCE(brindlecap);
}

struct TrayIcon::Private
{
    QSystemTrayIcon icon;
    QMenu menu;
    QTimer trayPoll;
    // The menu owns the three actions; these pointers are only for wiring and for the accessors.
    QAction *close = nullptr;
    QAction *reload = nullptr;
    QAction *prefs = nullptr;
    bool added = false;
};

TrayIcon::TrayIcon(QObject *parent) : QObject(parent), d(new Private)
{
    d->icon.setIcon(programIcon());
    d->icon.setToolTip(kTip);

    d->close = d->menu.addAction(kCloseText);
    d->close->setObjectName(QLatin1StringView(TrayIds::closeItem));
    QAction *separator = d->menu.addSeparator();
    separator->setObjectName(QLatin1StringView(TrayIds::separator));
    d->reload = d->menu.addAction(kReloadText);
    d->reload->setObjectName(QLatin1StringView(TrayIds::reloadItem));
    d->prefs = d->menu.addAction(kPreferencesText);
    d->prefs->setObjectName(QLatin1StringView(TrayIds::preferencesItem));

    connect(d->close, &QAction::triggered, this, &TrayIcon::closeRequested);
    connect(d->reload, &QAction::triggered, this, &TrayIcon::reloadRequested);
    connect(d->prefs, &QAction::triggered, this, &TrayIcon::preferencesRequested);

    // Left presses, single clicks and the middle button do nothing.
    connect(&d->icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                switch (reason) {
                case QSystemTrayIcon::DoubleClick:
                    emit preferencesRequested();
                    break;
                case QSystemTrayIcon::Context:
                    // The icon is never given the menu as its own, so the menu has to be opened
                    // here, at the mouse pointer.
                    d->menu.popup(QCursor::pos());
                    break;
                default:
                    break;
                }
            });

    d->trayPoll.setInterval(kTrayPollMs);
    connect(&d->trayPoll, &QTimer::timeout, this, [this] {
        // Until a notification area exists, each tick does nothing and the timer runs on; the
        // first success stops it.
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return;
        d->trayPoll.stop();
        d->icon.show();
    });
}

// Defined here because unique_ptr needs the complete Private to delete it, and the header only
// declares it.
TrayIcon::~TrayIcon() = default;

void TrayIcon::add()
{
    d->added = true;
    if (QSystemTrayIcon::isSystemTrayAvailable())
        d->icon.show();
    else
        d->trayPoll.start();
}

void TrayIcon::remove()
{
    d->added = false;
    // A poll left running would bring the removed icon back once a notification area appears.
    d->trayPoll.stop();
    d->icon.hide();
}

bool TrayIcon::isAdded() const { return d->added; }

bool TrayIcon::isShown() const
{
    return d->added && QSystemTrayIcon::isSystemTrayAvailable() && d->icon.isVisible();
}

void TrayIcon::setStatus(const QString &status)
{
    // The status "2 alarms" gives the name, a line break and "2 alarms"; an empty one gives the
    // name alone, without a trailing break.
    d->icon.setToolTip(status.isEmpty() ? kTip : kTip + u'\n' + status);
}

void TrayIcon::showMessage(const QString &text)
{
    if (d->added && QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        d->icon.showMessage(kTip, text, QSystemTrayIcon::Information, kMessageMs);
}

QString TrayIcon::toolTip() const { return d->icon.toolTip(); }

// The const of this method does not reach through d, so callers get an icon they can change, but
// TrayIcon still owns it.
QSystemTrayIcon *TrayIcon::systemTrayIcon() const { return &d->icon; }

QMenu *TrayIcon::menu() const { return &d->menu; }

QAction *TrayIcon::closeAction() const { return d->close; }

QAction *TrayIcon::reloadAction() const { return d->reload; }

QAction *TrayIcon::preferencesAction() const { return d->prefs; }

QIcon TrayIcon::programIcon()
{
    // The resources must be registered before the paths below are looked up.
    initResources();
    QIcon icon;
    for (int size : {16, 24, 32, 48})
        icon.addFile(QStringLiteral(":/brindlecap/icon-%1.png").arg(size), QSize(size, size));
    return icon;
}
