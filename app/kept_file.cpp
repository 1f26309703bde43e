#include "app/kept_file.h"

#include "platform/activity_logger.h"

#include <QFile>
#include <QFileInfo>

namespace KeptFile {

Outcome<QByteArray> readSmall(const QString &path, qint64 mostBytes)
{
    QFile file(path);
    if (!file.exists())
        return Outcome<QByteArray>::success(QByteArray());
    if (!file.open(QIODevice::ReadOnly))
        return Outcome<QByteArray>::failure(path + QStringLiteral(": ") + file.errorString());
    // Told by its size before anything is read: junk of any length costs nothing.
    if (file.size() > mostBytes)
        return Outcome<QByteArray>::failure(
            path + QStringLiteral(": larger than %1 bytes, not one of ours").arg(mostBytes));
    QByteArray bytes = file.read(mostBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Outcome<QByteArray>::failure(path + QStringLiteral(": ") + file.errorString());
    // One that grew while it was read is no more ours than one that was that large.
    if (bytes.size() > mostBytes)
        return Outcome<QByteArray>::failure(
            path + QStringLiteral(": larger than %1 bytes, not one of ours").arg(mostBytes));
    return Outcome<QByteArray>::success(std::move(bytes));
}

void setAside(const QString &path, const QDateTime &now, ActivityLogger &log)
{
    if (!QFileInfo::exists(path))
        return;
    const QString stem = path + QStringLiteral(".corrupt-") + now.toString(u"yyyyMMddHHmmss");
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside) && n < 100; ++n)
        aside = stem + u'-' + QString::number(n);
    QFile file(path);
    if (!QFileInfo::exists(aside) && file.rename(aside))
        log.writeLog(path + QStringLiteral(" set aside as ") + aside);
    else
        log.writeLog(path + QStringLiteral(" could not be set aside: ") + file.errorString());
}

} // namespace KeptFile
