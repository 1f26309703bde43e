#include "platform/win_run_at_startup.h"

#include "platform/win_registry.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// The registry side's text, its failures' words included, is in the ANSI code page.
QString fromAnsi(const std::string &text)
{
    QStringDecoder decode(QStringConverter::System);
    return decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

// The registry side says nothing when it did what was asked, and why not otherwise.
Outcome<void> outcomeOf(const std::string &failure)
{
    if (failure.empty())
        return Outcome<void>::success();
    return Outcome<void>::failure(fromAnsi(failure));
}

} // namespace

QString WinRunAtStartup::read() const
{
    return fromAnsi(regReadString(HKEY_LOCAL_MACHINE, runKeyPath, runValueName));
}

Outcome<void> WinRunAtStartup::write(const QString &exePath)
{
    QStringEncoder encode(QStringConverter::System);
    const QByteArray ansi = encode(exePath);
    return outcomeOf(
        enableRunAtStartup(std::string(ansi.constData(), static_cast<size_t>(ansi.size()))));
}

Outcome<void> WinRunAtStartup::remove()
{
    return outcomeOf(disableRunAtStartup());
}
