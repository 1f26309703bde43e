#include "app/activity_log.h"

#include "platform/clock.h"

#include <QFile>
#include <QLocale>
#include <QStringEncoder>

namespace {

// The locale's long time format without the zone name Qt adds to it: the log's time stamps
// are local time, as the user's clock shows it.
QString longTimeFormat(const QLocale &locale)
{
    QStringList kept;
    for (const QString &token : locale.timeFormat(QLocale::LongFormat).split(u' ')) {
        if (token != QStringLiteral("t"))
            kept << token;
    }
    return kept.join(u' ');
}

} // namespace

ActivityLog::ActivityLog(const Clock &clock, QString path) : m_clock(clock), m_path(std::move(path))
{
}

QString ActivityLog::formatLine(const QString &text) const
{
    const QDateTime now = m_clock.now();
    const QLocale locale;
    QString stamp = locale.toString(now.date(), QLocale::ShortFormat);
    // The system's own date-to-text conversion leaves the time out at exactly midnight.
    const QTime t = now.time();
    if (t.hour() != 0 || t.minute() != 0 || t.second() != 0)
        stamp += u' ' + locale.toString(t, longTimeFormat(locale));
    return u'[' + stamp + QStringLiteral("] ") + text.toUpper() + QStringLiteral("\r\n");
}

void ActivityLog::writeLog(const QString &text)
{
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QStringEncoder encoder(QStringConverter::System);
    const QByteArray bytes = encoder.encode(formatLine(text));
    file.write(bytes);
    file.close();
}
