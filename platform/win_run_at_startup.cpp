#include "platform/win_run_at_startup.h"

#include "platform/win_registry.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

QString WinRunAtStartup::read() const
{
    const std::string data = regReadString(HKEY_LOCAL_MACHINE, runKeyPath, runValueName);
    QStringDecoder decode(QStringConverter::System);
    return decode(QByteArrayView(data.data(), static_cast<qsizetype>(data.size())));
}

bool WinRunAtStartup::write(const QString &exePath)
{
    QStringEncoder encode(QStringConverter::System);
    const QByteArray ansi = encode(exePath);
    return enableRunAtStartup(std::string(ansi.constData(), static_cast<size_t>(ansi.size())));
}

bool WinRunAtStartup::remove()
{
    return disableRunAtStartup();
}
