#pragma once

#include <QString>

// brindlecap.txt: three CR LF-terminated lines in the system's 8-bit encoding, the calendar
// file, the SMTP server and the From address.
namespace SettingsFile {

// 1 for a non-empty file, 0 for an empty one, -1 when its length cannot be read at all.
int probeFile(const QString &path);

struct ReadResult
{
    enum class Outcome { Accepted, Missing, Corrupt };
    Outcome outcome = Outcome::Missing;
    // The lines accepted before the first that failed (all three when Accepted).
    QString calendarFile;
    QString smtpServer;
    QString fromAddress;
};

// Reads and checks the file; a line is accepted when it has more than 3 characters, and the
// check stops at the first line that fails. A file that exists but cannot be read is Corrupt.
ReadResult read(const QString &path);

// Replaces the file with the three values, each followed by CR LF. The new text goes to a
// temporary file in the same folder that is then renamed over the old one, so the old file
// survives any failure. On failure returns false and sets error to a reason for the user.
bool write(const QString &path, const QString &calendarFile, const QString &smtpServer,
           const QString &fromAddress, QString *error = nullptr);

} // namespace SettingsFile
