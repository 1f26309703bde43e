#include "notify/mail_date.h"

#include <array>

namespace {

// Internet mail wants these names whatever language the desktop speaks, so they are spelled
// out here rather than taken from the locale.
constexpr std::array<const char *, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char *, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

} // namespace

QString formatUtcOffset(qint32 offsetMinutes)
{
    // Widened first: the magnitude of the most negative 32-bit value does not fit in 32 bits.
    const qint64 minutes = offsetMinutes;
    const qint64 magnitude = minutes < 0 ? -minutes : minutes;
    const QChar sign = minutes < 0 ? u'-' : u'+';
    return sign + twoDigits(magnitude / 60) + twoDigits(magnitude % 60);
}

QString mailDate(const QDateTime &moment)
{
    if (!moment.isValid())
        return {};
    const QDate date = moment.date();
    const QTime time = moment.time();
    return QLatin1String(kDayNames[date.dayOfWeek() - 1]) + QStringLiteral(", ")
           + twoDigits(date.day()) + u' ' + QLatin1String(kMonthNames[date.month() - 1]) + u' '
           + QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + u' '
           + twoDigits(time.hour()) + u':' + twoDigits(time.minute()) + u':'
           + twoDigits(time.second()) + u' ' + formatUtcOffset(moment.offsetFromUtc() / 60);
}
