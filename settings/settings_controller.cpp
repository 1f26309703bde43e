#include "settings/settings_controller.h"

#include "notify/mail_result.h"
#include "notify/smtp_mailer.h"
#include "platform/activity_logger.h"
#include "platform/alert_opener.h"
#include "platform/run_at_startup.h"

#include <QFileInfo>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The program's own words, kept exactly as they stand, typos included: the From address's
// refusal names the SMTP Mail server too, and the test notice says "has been sent" twice.
const QString kCalendarFileBlank = QStringLiteral("Calendar file cannot be blank!");
const QString kSmtpServerBlank = QStringLiteral("SMTP Mail server cannot be blank!");
const QString kFromAddressBlank = kSmtpServerBlank;
const QString kCalendarFileNotIcs = QStringLiteral("Calendar file must have an .ics extension!");
const QString kNotSaved = QStringLiteral("Your preferences could not be saved!");
const QString kSavedLog = QStringLiteral("updated calendar file preference successfully");
// "Error: " + the executable's file name + " not found."
const QString kNotFoundBefore = QStringLiteral("Error: ");
const QString kNotFoundAfter = QStringLiteral(" not found.");
const QString kMailSettingsBlank = QStringLiteral("Mail settings cannot be blank!");
const QString kTestMailBody = QStringLiteral("Test Alert");
const QString kTestMailSent = QStringLiteral(
    "A test alert notification has been sent has been sent! - Please note that it is benificial "
    "to use a mail server that does not require pop before send. The POP before send feature "
    "will not be added unil after 1.0 is released.");
const QString kTestMailNotSent = QStringLiteral("The test alert notification could not be sent: ");
const QString kFieldsBlank = QStringLiteral("Fields were left blank!");
const QString kClosing = QStringLiteral("Closing...");
const QString kTerminatedLog =
    QStringLiteral("brindlecap terminated because calendar data file pref. was not set");

} // namespace

SettingsController::SettingsController(const ProgramPaths &paths, ActivityLogger &log,
                                       RunAtStartup &runAtStartup, SmtpMailer &mailer,
                                       AlertOpener &alerts)
    : m_paths(paths), m_log(log), m_runAtStartup(runAtStartup), m_mailer(mailer), m_alerts(alerts)
{
}

SettingsFile::ReadResult SettingsController::load()
{
    SettingsFile::ReadResult result = SettingsFile::read(m_paths.prefsPath);
    m_settings = result.settings;
    return result;
}

Outcome<void> SettingsController::save(const Settings &candidate)
{
    if (candidate.calendarFile.isEmpty())
        return Outcome<void>::failure(kCalendarFileBlank);
    if (candidate.smtpServer.isEmpty())
        return Outcome<void>::failure(kSmtpServerBlank);
    if (candidate.fromAddress.isEmpty())
        return Outcome<void>::failure(kFromAddressBlank);
    if (candidate.calendarFile.right(3).toLower() != QStringLiteral("ics"))
        return Outcome<void>::failure(kCalendarFileNotIcs);

    const Outcome<void> written = SettingsFile::write(m_paths.prefsPath, candidate);
    if (!written) {
        // Nothing is applied: settings in effect that the file does not hold would be lost at
        // the next start without the user knowing.
        return Outcome<void>::failure(kNotSaved + kCrLf + written.reason());
    }
    m_log.writeLog(kSavedLog);
    m_settings = candidate;
    if (m_onApplied)
        m_onApplied();
    return Outcome<void>::success();
}

SettingsController::RunAtStartupState SettingsController::setRunAtStartup(bool ticked)
{
    if (ticked) {
        if (SettingsFile::probeFile(m_paths.exePath) == SettingsFile::Probe::Missing) {
            // An entry for an executable that is not there would start nothing: it goes, and
            // the box shows what is left of it.
            RunAtStartupState state = setRunAtStartup(false);
            state.message = kNotFoundBefore + QFileInfo(m_paths.exePath).fileName() + kNotFoundAfter;
            return state;
        }
        return RunAtStartupState{m_runAtStartup.write(m_paths.exePath).ok(), std::nullopt};
    }
    // A removal that failed leaves the entry, and the box shows it.
    const bool left = !m_runAtStartup.remove() && !m_runAtStartup.read().isEmpty();
    return RunAtStartupState{left, std::nullopt};
}

SettingsController::RunAtStartupState SettingsController::mirrorRunAtStartup()
{
    // An existing entry is written anew with this executable: an entry that a copy of the
    // program left before it was moved, or one from another copy, then starts this one.
    if (m_runAtStartup.read().isEmpty())
        return RunAtStartupState{};
    return setRunAtStartup(true);
}

Outcome<void> SettingsController::sendTestMail(const QString &server, const QString &sender,
                                               const QString &recipient)
{
    if (server.isEmpty() || sender.isEmpty() || recipient.isEmpty())
        return Outcome<void>::failure(kMailSettingsBlank);
    AlertOpener &alerts = m_alerts;
    m_mailer.sendTestMail(MailServer{server}, sender, recipient, kTestMailBody,
                          [&alerts](const MailResult &result) {
                              // The server's refusal first, then the test's own notice.
                              openRelayingDeniedAlerts(result, alerts);
                              if (result.sent)
                                  alerts.openAlert(kTestMailSent);
                              else
                                  alerts.openAlert(kTestMailNotSent + result.reason);
                          });
    return Outcome<void>::success();
}

QString SettingsController::endingWarning()
{
    return kFieldsBlank + kCrLf + kClosing;
}

void SettingsController::noteEndingIncomplete()
{
    m_log.writeLog(kTerminatedLog);
}
