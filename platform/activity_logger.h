#pragma once

#include <QString>

// The one writer of the activity log, as the subsystems that are not the program core see it.
class ActivityLogger
{
public:
    virtual ~ActivityLogger() = default;
    // Never fails and never throws: a log that cannot be written must not stop anything else.
    virtual void writeLog(const QString &text) = 0;

    // text with each control character, line breaks among them, made '?': what a server, a
    // keyring or a file said may go into a log line without splitting or garbling it.
    static QString oneLine(QString text)
    {
        for (QChar &ch : text) {
            if (ch.category() == QChar::Other_Control)
                ch = u'?';
        }
        return text;
    }
};
