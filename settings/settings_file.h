#pragma once

#include "base/outcome.h"
#include "settings/settings.h"

#include <QString>

// brindlecap.txt: three CR LF-terminated lines in the system's 8-bit encoding, the calendar
// file, the SMTP server and the From address. The mail server's security, user name and
// trusted certificate follow as "name=value" lines, written only when they are set, so that
// a file of a plain setup keeps its three lines and every file stays readable by the
// three-line rules. Each further calendar is one line after them, in the user's order:
//   calendar=source=https://dav.example.test/;user=alice;collections=A,B;alarms=default;
//   minutes=15;mail=on;trust=SHA-256
// (one line), its fields "name=value" separated by ';'. Values hold '%', ';', '=', ',', CR,
// LF and characters the file's encoding cannot hold as %XX of their UTF-8 bytes. user,
// collections, minutes (only with alarms=default) and trust are written only when set; the
// password is in the keyring, never here. Fields of other names are ignored (a newer
// program's); a calendar line that is malformed is left out, the rest of the file is read.
// A mail server that signs in through an OAuth2 provider has one more line, last:
//   oauth=provider=microsoft;client=CLIENT-ID
// (provider google the same; provider custom adds authorize=URL;token=URL;scope=SCOPE), its
// fields encoded as a calendar line's; the tokens and a client secret are in the keyring.
namespace SettingsFile {

enum class Probe
{
    Missing,
    Empty,
    HasContent
};
// Missing also for a folder, or when the length cannot be read at all.
Probe probeFile(const QString &path);

struct ReadResult
{
    enum class State
    {
        Accepted,
        Missing,
        Corrupt
    };
    State state = State::Missing;
    // The lines accepted before the first that failed (all three when Accepted).
    Settings settings;
};

// Reads and checks the file; a line is accepted when it has more than 3 characters, and the
// check stops at the first line that fails. A file that exists but cannot be read is Corrupt.
// Of the later lines, those of a known name are read; others are ignored.
ReadResult read(const QString &path);

// Replaces the file with the three values, each followed by CR LF. The new text goes to a
// temporary file in the same folder that is then renamed over the old one, so the old file
// survives any failure, whose reason is for the user.
Outcome<void> write(const QString &path, const Settings &settings);

} // namespace SettingsFile
