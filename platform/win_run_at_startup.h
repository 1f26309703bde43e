#pragma once

#include "platform/run_at_startup.h"

// Run at log-in on Windows: the value "Brindlecap" under
// HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run, holding the quoted path.
class WinRunAtStartup final : public RunAtStartup
{
public:
    // The value's data as stored, terminating NUL included; empty when there is none.
    QString read() const override;
    // The path goes to the registry in the ANSI code page, the 8-bit encoding the ANSI
    // registry functions take.
    Outcome<void> write(const QString &exePath) override;
    Outcome<void> remove() override;
};
