#include "settings/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

namespace SettingsFile {

Probe probeFile(const QString &path)
{
    QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return Probe::Missing;
    return info.size() > 0 ? Probe::HasContent : Probe::Empty;
}

ReadResult read(const QString &path)
{
    ReadResult result;
    if (probeFile(path) == Probe::Missing)
        return result;

    result.state = ReadResult::State::Corrupt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return result;
    file.close();

    QStringDecoder decoder(QStringConverter::System);
    const QString text = decoder.decode(bytes);

    QStringList lines{QString()};
    if (text.size() > 3)
        lines = text.split(QStringLiteral("\r\n"));

    QString *targets[] = {&result.settings.calendarFile, &result.settings.smtpServer,
                          &result.settings.fromAddress};
    for (int i = 0; i < 3; ++i) {
        const QString line = i < lines.size() ? lines.at(i) : QString();
        if (line.size() <= 3)
            return result;
        *targets[i] = line;
    }
    result.state = ReadResult::State::Accepted;
    return result;
}

Outcome<void> write(const QString &path, const Settings &settings)
{
    QStringEncoder encoder(QStringConverter::System);
    const QString text = settings.calendarFile + QStringLiteral("\r\n") + settings.smtpServer
                         + QStringLiteral("\r\n") + settings.fromAddress + QStringLiteral("\r\n");
    const QByteArray bytes = encoder.encode(text);

    QSaveFile file(path);
    // Without this QSaveFile would fall back to writing the target in place where the folder
    // forbids new files, which is exactly what must never happen to the settings.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return Outcome<void>::failure(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Outcome<void>::failure(reason);
    }
    if (!file.commit())
        return Outcome<void>::failure(file.errorString());
    return Outcome<void>::success();
}

} // namespace SettingsFile
