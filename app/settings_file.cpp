/*
 * Reads and replaces the three-line settings text. read() first asks probeFile() whether there is
 * a file at all, then takes the lines in order until one is too short. write() produces the same
 * layout, but does not check lengths, so a value of three characters or fewer reads back as
 * Corrupt.
 */
#include "app/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

namespace SettingsFile {

int probeFile(const QString &path)
{
    QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return -1;
    return info.size() > 0 ? 1 : 0;
}

ReadResult read(const QString &path)
{
    ReadResult result;
    if (probeFile(path) < 0)
        return result; // Missing

    // Set ahead of the checks, so that each early return below reports Corrupt; only passing all
    // three lines changes it.
    result.outcome = ReadResult::Outcome::Corrupt;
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

    QString *targets[] = {&result.calendarFile, &result.smtpServer, &result.fromAddress};
    for (int i = 0; i < 3; ++i) {
        // A missing line counts as empty and fails. With the lines "cal.ics", "mail" and "me", the
        // first two are stored and the third, of 2 characters, ends the check.
        const QString line = i < lines.size() ? lines.at(i) : QString();
        if (line.size() <= 3)
            return result;
        *targets[i] = line;
    }
    result.outcome = ReadResult::Outcome::Accepted;
    return result;
}

bool write(const QString &path, const QString &calendarFile, const QString &smtpServer,
           const QString &fromAddress, QString *error)
{
    QStringEncoder encoder(QStringConverter::System);
    const QString text = calendarFile + QStringLiteral("\r\n") + smtpServer
                         + QStringLiteral("\r\n") + fromAddress + QStringLiteral("\r\n");
    const QByteArray bytes = encoder.encode(text);

    QSaveFile file(path);
    // Without this QSaveFile would fall back to writing the target in place where the folder
    // forbids new files, which is exactly what must never happen to the settings.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // The old file is replaced only here, so the returns above leave it untouched.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace SettingsFile
