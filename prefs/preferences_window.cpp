/*
 * Keeps the run-at-startup choice in its private struct and gives it back when asked. Both unload
 * calls delete the window through the event loop, so it must live on the heap and must not be used
 * once control is back in the loop.
 */
#include "preferences_window.h"

#include <QCloseEvent>

// Placeholder until the window lands.
struct PreferencesWindow::Private { PreferencesContext ctx; bool checked = false; };
PreferencesWindow::PreferencesWindow(PreferencesContext context, QWidget *parent)
    : QWidget(parent), d(new Private{std::move(context)}) {}
PreferencesWindow::~PreferencesWindow() { delete d; }
void PreferencesWindow::setCalendarFileBox(const QString &) {}
void PreferencesWindow::setSmtpServerBox(const QString &) {}
void PreferencesWindow::setFromAddressBox(const QString &) {}
void PreferencesWindow::setRunAtStartupChecked(bool checked) { d->checked = checked; }
bool PreferencesWindow::isRunAtStartupChecked() const { return d->checked; }
bool PreferencesWindow::requestUnload() { deleteLater(); return true; }
void PreferencesWindow::forceUnload() { deleteLater(); }
void PreferencesWindow::closeEvent(QCloseEvent *event) { event->accept(); }
