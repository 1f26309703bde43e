#include "mail_date.h"

// Placeholder until the mail date lands.
QString formatUtcOffset(qint32) { return {}; }
QString localUtcOffset(const Clock &) { return {}; }
QString mailDate(const QDateTime &) { return {}; }
