#pragma once

#include "platform/run_at_startup.h"

// Run at log-in on freedesktop sessions: an autostart entry brindlecap.desktop in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart when the variable is unset or empty).
class XdgRunAtStartup final : public RunAtStartup
{
public:
    // An empty configHome means: look it up from the environment at each call.
    explicit XdgRunAtStartup(QString configHome = {});

    QString read() const override;
    Outcome<void> write(const QString &exePath) override;
    Outcome<void> remove() override;

    QString entryPath() const;
    // The Exec value that runs exactly this executable, quoted and escaped for a desktop entry.
    static QString execValue(const QString &exePath);

private:
    QString m_configHome;
};
