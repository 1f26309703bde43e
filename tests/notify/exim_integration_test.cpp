#include "notify/smtp_mailer.h"
#include "platform/clock.h"
#include "tests/support/recording_log.h"
#include "tests/support/test_util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QSslCertificate>
#include <QSslError>
#include <QTemporaryDir>

#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <utility>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kSender = QStringLiteral("alice@example.test");
const QString kRecipient = QStringLiteral("bob@example.test");
const QString kUser = QStringLiteral("alice@example.test");
// A space, and characters Exim's configuration would read as its own: the server compares
// what arrives with this byte for byte.
const QString kPassword = QStringLiteral("pa$$ {w}or\\d");

using Security = MailServer::Security;

const char *nameOf(Security security)
{
    return security == Security::Tls        ? "TLS"
           : security == Security::StartTls ? "STARTTLS"
                                            : "plain";
}

// One mail as Exim left it in the Maildir: the header fields unfolded, then the body.
struct DeliveredMail
{
    QList<std::pair<QByteArray, QByteArray>> fields; // name in lower case, value trimmed
    QByteArray body;

    QByteArray field(const QByteArray &name) const
    {
        for (const auto &[n, value] : fields) {
            if (n == name)
                return value;
        }
        return "(no " + name + " field)";
    }
};

DeliveredMail parseMail(const QByteArray &raw)
{
    DeliveredMail mail;
    const qsizetype split = raw.indexOf("\n\n");
    for (const QByteArray &line : raw.left(split).split('\n')) {
        if ((line.startsWith(' ') || line.startsWith('\t')) && !mail.fields.isEmpty()) {
            mail.fields.last().second += ' ' + line.trimmed();
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            mail.fields.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
        }
    }
    mail.body = split < 0 ? QByteArray() : raw.mid(split + 2);
    return mail;
}

// A private Exim 4 on loopback, set up as mail providers are (tests/notify/exim): STARTTLS on
// one port, TLS from the first byte on the other, sign-in offered only once TLS is up (PLAIN
// on the STARTTLS port, LOGIN on the TLS port) and required before a recipient is taken.
// Its certificate comes from a CA the test makes; every mail goes into one Maildir, stamped
// with the port, mechanism, account and TLS version it came through.
class EximIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        exim.start(kPython, {QStringLiteral(BRINDLECAP_NOTIFY_TESTS "/exim/exim_server.py"),
                             folder.path(), kUser, kPassword});
        // The first run on a machine fetches the package from the archive.
        QByteArray out;
        ASSERT_TRUE(testutil::waitUntil(
            [&] {
                out += exim.readAllStandardOutput();
                return out.contains('\n') || exim.state() == QProcess::NotRunning;
            },
            120000))
            << "exim did not start";
        out += exim.readAllStandardOutput();
        const QByteArray line = out.left(out.indexOf('\n'));
        // Exim is a dependency of the test like any other: when it cannot be had the test
        // fails, saying where it comes from, rather than skip and pass.
        ASSERT_FALSE(line.startsWith("UNAVAILABLE "))
            << "no Exim to test with: " << line.mid(12).toStdString()
            << " (Exim is Debian's package exim4-daemon-light, which exim_server.py fetches "
               "with apt-get download and unpacks into its cache: the Debian archive must be "
               "reachable the first time)";
        ASSERT_TRUE(line.startsWith("READY "))
            << "[" << line.toStdString() << "] " << exim.errorString().toStdString() << "\n"
            << exim.readAllStandardError().toStdString();
        for (const QByteArray &field : line.mid(6).split(' ')) {
            const qsizetype eq = field.indexOf('=');
            info[field.left(eq)] = QString::fromUtf8(field.mid(eq + 1));
        }
        ASSERT_GT(info.value("starttls").toInt(), 0) << line.toStdString();
        ASSERT_GT(info.value("tls").toInt(), 0) << line.toStdString();
        ready = true;
        mailer.setTimeouts(10000, 10000);
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::cout << "Exim's log:\n"
                      << testutil::readAll(info.value("log")).toStdString() << std::endl;
        }
        // The harness stops Exim when its input closes, and ends by itself when it could not
        // start it.
        bool ended = true;
        if (exim.state() != QProcess::NotRunning) {
            exim.closeWriteChannel();
            ended = exim.waitForFinished(30000);
            if (!ended) {
                exim.kill();
                exim.waitForFinished();
            }
        }
        if (ready) {
            EXPECT_TRUE(ended && exim.exitStatus() == QProcess::NormalExit && exim.exitCode() == 0)
                << "exim did not stop cleanly: " << exim.readAllStandardError().toStdString();
        }
    }

    MailServer serverFor(Security security, const QString &password = kPassword) const
    {
        const QString port = info.value(security == Security::Tls ? "tls" : "starttls");
        MailServer server(QStringLiteral("127.0.0.1:") + port);
        server.security = security;
        server.userName = kUser;
        server.password = password;
        return server;
    }

    void trustTheTestAuthority()
    {
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(info.value("ca"));
        ASSERT_EQ(ca.size(), 1) << info.value("ca").toStdString();
        mailer.setTrustedAuthorities(ca);
    }

    static QString fingerprint(const QString &pemFile)
    {
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(pemFile);
        return certs.size() == 1
                   ? QString::fromLatin1(certs.first().digest(QCryptographicHash::Sha256).toHex())
                   : QStringLiteral("(no certificate in %1)").arg(pemFile);
    }

    MailDelivery sendAlert(const MailServer &server, const QString &summary)
    {
        return wait(
            [&](auto done) { mailer.sendAlertMail(server, kSender, kRecipient, summary, done); });
    }

    MailDelivery sendTest(const MailServer &server, const QString &body)
    {
        return wait(
            [&](auto done) { mailer.sendTestMail(server, kSender, kRecipient, body, done); });
    }

    MailDelivery wait(const std::function<void(std::function<void(MailDelivery)>)> &start)
    {
        std::optional<MailDelivery> result;
        start([&result](MailDelivery r) { result = std::move(r); });
        EXPECT_TRUE(testutil::waitUntil([&] { return result.has_value(); }, 30000));
        return result.value_or(MailDelivery{false, QStringLiteral("no result")});
    }

    // The mails in the Maildir once there are count of them (Exim delivers after it answered
    // the mail's end, and moves each into new/ whole).
    QList<DeliveredMail> delivered(int count) const
    {
        const QDir box(info.value("maildir") + QStringLiteral("/new"));
        EXPECT_TRUE(
            testutil::waitUntil([&] { return box.entryList(QDir::Files).size() >= count; }, 10000))
            << "in the Maildir: " << box.entryList(QDir::Files).join(u' ').toStdString();
        QList<DeliveredMail> mails;
        for (const QString &name : box.entryList(QDir::Files, QDir::Name))
            mails.append(parseMail(testutil::readAll(box.filePath(name))));
        return mails;
    }

    // The one line a failed alert mail leaves in the log holds the failure's words.
    void expectFailedLine(const QString &words) const
    {
        ASSERT_EQ(log.lines.size(), 1) << log.lines.join(u'|').toStdString();
        EXPECT_TRUE(log.lines[0].startsWith(
            QStringLiteral("Failed to send alert email notification to: bob@example.test "
                           "from: alice@example.test (")))
            << log.lines[0].toStdString();
        EXPECT_TRUE(log.lines[0].contains(words)) << log.lines[0].toStdString();
    }

    QTemporaryDir folder;
    QProcess exim;
    bool ready = false;              // the harness said Exim serves
    QHash<QByteArray, QString> info; // from the harness: ports, ca, certificate, maildir, log
    RecordingLog log;
    SystemClock clock;
    SmtpMailer mailer{log, clock};
};

TEST_F(EximIntegrationTest, SignedInMailsGoThroughStartTlsAndTlsIntoTheMailbox)
{
    ASSERT_NO_FATAL_FAILURE(trustTheTestAuthority());
    const struct
    {
        Security security;
        bool alert;
        QString text;
        QByteArray subject;
        QByteArray stamp; // how Exim saw the mail come in; the TLS version follows
        QString logLine;
    } cases[] = {
        {Security::StartTls, true, QStringLiteral("Dentist at 10"), "Brindlecap Alert!",
         "port=" + info.value("starttls").toLatin1() + " auth=plain user=alice@example.test tls=",
         QStringLiteral("Sent Alert Email Notification to: bob@example.test "
                        "From: alice@example.test")},
        {Security::Tls, false, QStringLiteral("Test Alert"), "Brindlecap Test Alert!",
         "port=" + info.value("tls").toLatin1() + " auth=login user=alice@example.test tls=",
         QStringLiteral("Sent Test Alert Email notification to: bob@example.test "
                        "From: alice@example.test")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.subject.toStdString());
        log.lines.clear();
        const MailDelivery result = c.alert ? sendAlert(serverFor(c.security), c.text)
                                            : sendTest(serverFor(c.security), c.text);
        EXPECT_TRUE(result.sent) << result.reason.toStdString();
        EXPECT_EQ(result.reason, QString());
        EXPECT_EQ(log.lines, QStringList{c.logLine});
    }

    const QList<DeliveredMail> mails = delivered(int(std::size(cases)));
    ASSERT_EQ(mails.size(), qsizetype(std::size(cases)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.subject.toStdString());
        const auto mail = std::find_if(mails.begin(), mails.end(), [&](const DeliveredMail &m) {
            return m.field("subject") == c.subject;
        });
        ASSERT_NE(mail, mails.end());
        const QByteArray stamp = mail->field("x-brindlecap-test");
        EXPECT_TRUE(stamp == c.stamp + "TLS1.2" || stamp == c.stamp + "TLS1.3")
            << stamp.toStdString();
        EXPECT_EQ(mail->field("return-path"), "<alice@example.test>");
        EXPECT_EQ(mail->field("envelope-to"), "bob@example.test");
        EXPECT_EQ(mail->field("from"), "<alice@example.test>");
        EXPECT_EQ(mail->field("to"), "<bob@example.test>");
        EXPECT_EQ(mail->field("mime-version"), "1.0");
        EXPECT_EQ(mail->field("content-type"), "text/plain; charset=us-ascii");
        EXPECT_EQ(mail->body.trimmed(), c.text.toUtf8());
    }
}

TEST_F(EximIntegrationTest, RefusedSignInFailsWithTheServersWordsAndShowsNoPassword)
{
    ASSERT_NO_FATAL_FAILURE(trustTheTestAuthority());
    for (const Security security : {Security::StartTls, Security::Tls}) {
        SCOPED_TRACE(nameOf(security));
        log.lines.clear();
        const QString wrong = kPassword + QStringLiteral("-wrong");
        const MailDelivery result =
            sendAlert(serverFor(security, wrong), QStringLiteral("Dentist"));
        EXPECT_FALSE(result.sent);
        EXPECT_TRUE(result.reason.contains(QStringLiteral("535 Incorrect authentication data")))
            << result.reason.toStdString();
        expectFailedLine(QStringLiteral("535 Incorrect authentication data"));

        // Neither the password nor the forms it went to the server in (LOGIN, PLAIN).
        const QByteArray secret = wrong.toUtf8();
        const QString forms[] = {
            wrong,
            QString::fromLatin1(secret.toBase64()),
            QString::fromLatin1(('\0' + kUser.toUtf8() + '\0' + secret).toBase64()),
            QString::fromLatin1(
                (kUser.toUtf8() + '\0' + kUser.toUtf8() + '\0' + secret).toBase64()),
        };
        for (const QString &form : forms) {
            EXPECT_FALSE(result.reason.contains(form)) << result.reason.toStdString();
            for (const QString &line : log.lines)
                EXPECT_FALSE(line.contains(form)) << line.toStdString();
        }
    }
}

TEST_F(EximIntegrationTest, CertificateFromAnUntrustedAuthorityFailsUnlessThatCertificateIsTrusted)
{
    // The CA is not given: the server's certificate verifies against nothing the system
    // trusts. Only its own fingerprint makes it acceptable, not another certificate's.
    const QString untrusted = QSslError(QSslError::UnableToGetLocalIssuerCertificate).errorString();
    const QString serverCertificate = fingerprint(info.value("certificate"));
    const QString otherCertificate = fingerprint(info.value("ca"));
    const struct
    {
        Security security;
        QString trusted;
        bool sent;
    } cases[] = {
        {Security::StartTls, QString(), false},        {Security::Tls, QString(), false},
        {Security::StartTls, otherCertificate, false}, {Security::Tls, otherCertificate, false},
        {Security::StartTls, serverCertificate, true}, {Security::Tls, serverCertificate, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << nameOf(c.security) << " trusting [" << c.trusted.toStdString() << "]");
        log.lines.clear();
        MailServer server = serverFor(c.security);
        server.trustedCertificate = c.trusted;
        const MailDelivery result = sendAlert(server, QStringLiteral("Dentist"));
        EXPECT_EQ(result.sent, c.sent) << result.reason.toStdString();
        // What the user would be offered to trust is the certificate the server showed.
        EXPECT_EQ(result.untrustedCertificate, c.sent ? QString() : serverCertificate);
        if (c.sent)
            continue;
        EXPECT_TRUE(result.reason.contains(untrusted)) << result.reason.toStdString();
        expectFailedLine(untrusted);
    }
    // Only the two mails through the trusted certificate arrived, signed in.
    const QList<DeliveredMail> mails = delivered(2);
    EXPECT_EQ(mails.size(), 2);
    for (const DeliveredMail &mail : mails)
        EXPECT_TRUE(mail.field("x-brindlecap-test").contains(" user=alice@example.test "));
}

} // namespace
