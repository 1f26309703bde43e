#include "settings/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

namespace SettingsFile {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kSecurityName = QStringLiteral("security=");
const QString kUserName = QStringLiteral("user=");
const QString kTrustName = QStringLiteral("trust=");
const QString kNotificationsName = QStringLiteral("notifications=");

const struct
{
    MailServer::Security security;
    const char *word;
} kSecurityWords[] = {
    {MailServer::Security::Plain, "plain"},
    {MailServer::Security::StartTls, "starttls"},
    {MailServer::Security::Tls, "tls"},
};

QString securityWord(MailServer::Security security)
{
    for (const auto &w : kSecurityWords) {
        if (w.security == security)
            return QString::fromLatin1(w.word);
    }
    return QString();
}

void readNamedLine(const QString &line, Settings &settings)
{
    if (line.startsWith(kSecurityName)) {
        const QString word = line.mid(kSecurityName.size()).trimmed().toLower();
        for (const auto &w : kSecurityWords) {
            if (word == QLatin1StringView(w.word))
                settings.security = w.security;
        }
    } else if (line.startsWith(kUserName)) {
        settings.userName = line.mid(kUserName.size());
    } else if (line.startsWith(kTrustName)) {
        settings.trustedCertificate = line.mid(kTrustName.size()).trimmed().toLower();
    } else if (line.startsWith(kNotificationsName)) {
        const QString word = line.mid(kNotificationsName.size()).trimmed().toLower();
        if (word == QLatin1StringView("on") || word == QLatin1StringView("off"))
            settings.notifications = word == QLatin1StringView("on");
    }
}

} // namespace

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
    for (qsizetype i = 3; i < lines.size(); ++i)
        readNamedLine(lines.at(i), result.settings);
    return result;
}

Outcome<void> write(const QString &path, const Settings &settings)
{
    QStringEncoder encoder(QStringConverter::System);
    QString text =
        settings.calendarFile + kCrLf + settings.smtpServer + kCrLf + settings.fromAddress + kCrLf;
    if (settings.security)
        text += kSecurityName + securityWord(*settings.security) + kCrLf;
    if (!settings.userName.isEmpty())
        text += kUserName + settings.userName + kCrLf;
    if (!settings.trustedCertificate.isEmpty())
        text += kTrustName + settings.trustedCertificate + kCrLf;
    if (settings.notifications)
        text += kNotificationsName
                + (*settings.notifications ? QStringLiteral("on") : QStringLiteral("off")) + kCrLf;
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
