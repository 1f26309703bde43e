#pragma once

#include "settings/program_paths.h"

#include <QString>
#include <QTextStream>

#include <functional>

class ActivityLogger;
class Clock;
class SecretStore;
class SmtpMailer;

// What the program does from the command line for scripts and for checking the settings
// without a window: it needs neither a display nor the running program's lock. Each ends by
// calling done with the exit code, after printing its result to out.
namespace MailCommands {

// --send-test-mail ADDRESS: the test mail with the saved settings and the kept password.
void sendTestMail(const ProgramPaths &paths, SmtpMailer &mailer, SecretStore &secrets,
                  const QString &recipient, QTextStream &out, std::function<void(int)> done);

// --set-smtp-password: keeps password for the saved server and user name in the keyring.
void setSmtpPassword(const ProgramPaths &paths, SecretStore &secrets, const QString &password,
                     QTextStream &out, std::function<void(int)> done);

// --sign-in [--sign-in-port PORT]: signs in to the saved server's OAuth2 provider. Prints the
// address to open in a browser and waits (at most waitMs) for the browser's redirect to
// http://127.0.0.1:PORT/ (port 0: one chosen now), which a machine reached over ssh can have
// forwarded; the sign-in is then kept in the keyring.
void signIn(const ProgramPaths &paths, SmtpMailer &mailer, SecretStore &secrets, quint16 port,
            int waitMs, QTextStream &out, std::function<void(int)> done);

} // namespace MailCommands
