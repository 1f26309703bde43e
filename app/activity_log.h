#pragma once

#include "platform/activity_logger.h"

#include <QString>

class Clock;

// brindlecap.log next to the program: one time-stamped, upper-cased line per event, opened
// and closed for every line so that other programs can read it while we run.
class ActivityLog final : public ActivityLogger
{
public:
    ActivityLog(const Clock &clock, QString path);

    void writeLog(const QString &text) override;
    // The line as it lands in the file, CR LF included.
    QString formatLine(const QString &text) const;

    void setPath(const QString &path) { m_path = path; }
    const QString &path() const { return m_path; }

private:
    const Clock &m_clock;
    QString m_path;
};
