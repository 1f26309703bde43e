/*
 * Checks two small rules with tables and no network: how a mail server setting is split into host
 * and port, and which connection security goes with a port by default. A setting yields either an
 * address or the reason for its refusal, and each row states which. One test runs a whole table,
 * so the traced setting or the streamed port names the row that failed.
 */
#include "notify/mail_server.h"
#include "notify/smtp_server_address.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

TEST(SmtpServerAddress, HostPortAndTheirFaults)
{
    const struct
    {
        const char *setting;
        const char *host; // nullptr: refused
        int port;
        const char *error;
    } cases[] = {
        {"mail.example", "mail.example", 25, ""},
        {"mail.example:2525", "mail.example", 2525, ""},
        {"192.0.2.7:587", "192.0.2.7", 587, ""},
        {"mail.example:65535", "mail.example", 65535, ""},
        {"[::1]:2526", "::1", 2526, ""},
        {"[2001:db8::25]", "2001:db8::25", 25, ""},
        // Without brackets a v6 address has no room for a port.
        {"::1", "::1", 25, ""},
        {"fe80::1:2525", "fe80::1:2525", 25, ""},
        {"mail.example:", nullptr, 0, "invalid mail server port: "},
        {"mail.example:smtp", nullptr, 0, "invalid mail server port: smtp"},
        {"mail.example:0", nullptr, 0, "invalid mail server port: 0"},
        {"mail.example:65536", nullptr, 0, "invalid mail server port: 65536"},
        {"mail.example:99999999999", nullptr, 0, "invalid mail server port: 99999999999"},
        {"mail.example:+25", nullptr, 0, "invalid mail server port: +25"},
        {"mail.example: 25", nullptr, 0, "invalid mail server port:  25"},
        {"[::1]:x", nullptr, 0, "invalid mail server port: x"},
        {"[::1", nullptr, 0, "invalid mail server"},
        {"[::1]25", nullptr, 0, "invalid mail server"},
        {"[]:25", nullptr, 0, "invalid mail server"},
        {":25", nullptr, 0, "invalid mail server"},
        {"", nullptr, 0, "invalid mail server"},
        {"mail example", nullptr, 0, "invalid mail server"},
        {"mail.example\r\nRSET", nullptr, 0, "invalid mail server"},
        {" mail.example", nullptr, 0, "invalid mail server"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        const auto address = SmtpServerAddress::parse(QString::fromLatin1(c.setting));
        EXPECT_EQ(address.ok(), c.host != nullptr);
        // Compared for accepted settings too, whose reason must be empty. A port's fault quotes
        // the text after the colon unchanged: for "mail.example: 25" the message has two spaces
        // before 25, one of its own and one from the setting.
        EXPECT_EQ(address.reason(), QLatin1String(c.error));
        // Only a parsed address may be read, so a row that is wrongly refused shows in the checks
        // above and goes no further.
        if (c.host && address) {
            EXPECT_EQ(address->host(), QLatin1String(c.host));
            EXPECT_EQ(address->port(), c.port);
        }
    }
}

} // namespace

namespace {

TEST(MailServerSecurity, DefaultFollowsThePortsKnownUse)
{
    using Security = MailServer::Security;
    // The neighbours 464 and 588 show that the encrypted uses belong to exactly 465 and 587, not
    // to a range around them.
    const struct
    {
        quint16 port;
        Security security;
    } cases[] = {
        {465, Security::Tls},    {587, Security::StartTls}, {25, Security::Plain},
        {2525, Security::Plain}, {464, Security::Plain},    {588, Security::Plain},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailServer::defaultSecurityForPort(c.port), c.security) << c.port;
}

} // namespace
