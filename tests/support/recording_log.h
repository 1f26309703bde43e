#pragma once

#include "platform/activity_logger.h"

#include <QStringList>

// Keeps the texts handed to the log, before the real log would upper-case them.
class RecordingLog final : public ActivityLogger
{
public:
    void writeLog(const QString &text) override { lines.append(text); }
    QStringList lines;
};
