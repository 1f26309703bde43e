#pragma once

#include <QDateTime>
#include <QString>

// "+hhmm" / "-hhmm" for an offset from UTC in minutes, positive east of UTC.
QString formatUtcOffset(qint32 offsetMinutes);
// "Tue, 07 Sep 2004 14:05:09 -0500", with English names whatever the locale.
QString mailDate(const QDateTime &moment);
