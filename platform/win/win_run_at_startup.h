#pragma once

#include "platform/run_at_startup.h"

class RegistryCalls;

// Run at log-in on Windows: the value "Brindlecap" under
// HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run, holding the quoted path,
// or under the same key of HKEY_CURRENT_USER for a user who may not write there.
class WinRunAtStartup final : public RunAtStartup
{
public:
    // The system's registry unless a test hands in one that refuses.
    WinRunAtStartup();
    explicit WinRunAtStartup(RegistryCalls &calls);

    // The data of the value in effect as stored, terminating NUL included: the machine-wide
    // one when there is one, else the user's; empty when there is neither.
    QString read() const override;
    // The path goes to the registry in the ANSI code page, the 8-bit encoding the ANSI
    // registry functions take.
    Outcome<void> write(const QString &exePath) override;
    Outcome<void> remove() override;

private:
    RegistryCalls &m_calls;
};
