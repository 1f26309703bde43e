/*
 * Checks the mailer's half of an SMTP conversation byte by byte against a loopback server whose
 * replies the test scripts. A test replaces one or more answers, asks for a mail, waits for the
 * callback and then compares the result, the log and the bytes received, or the transcript of both
 * sides where the order counts. The clock is a fake that stands still, so the Date header can be
 * compared as text. Tests that script several cases take a new server for each row but share the
 * fixture's mailer and log, so the log is cleared wherever a row compares it. The lifetime tests
 * build their own mailer, because they destroy it halfway.
 */
#include "notify/smtp_mailer.h"
#include "platform/alert_opener.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/recording_log.h"
#include "tests/support/scripted_smtp_server.h"
#include "tests/support/test_util.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using Reply = ScriptedSmtpServer::Reply;

// expectedSession() and failedTestLine() spell both addresses out, so a change here has to be made
// there too.
const QString kSender = QStringLiteral("me@example.org");
const QString kRecipient = QStringLiteral("you@example.net");
// Long enough for a loaded machine (the Windows tests share Wine with others), short enough to
// wait out in the cases of a silent server.
constexpr int kReplyMs = 3000;

// The mailer reports a relaying refusal and is handed nothing that could open a window for it;
// which windows a refusal opens is for the code that asked for the mail.
static_assert(!std::is_constructible_v<SmtpMailer, ActivityLogger &, AlertOpener &, const Clock &>);

// What the client writes for a message the server takes, from HELO to QUIT.
QByteArray expectedSession(const QByteArray &subjectLine, const QByteArray &body, bool utf8 = false)
{
    // The Date is the moment the fixture's clock starts with, so this fits only mails sent while
    // that clock has not been moved.
    QByteArray s = "HELO brindlecap\r\n"
                   "MAIL FROM:<me@example.org>\r\n"
                   "RCPT TO:<you@example.net>\r\n"
                   "DATA\r\n"
                   "From: <me@example.org>\r\n"
                   "To: <you@example.net>\r\n"
                   + subjectLine
                   + "\r\n"
                     "Date: Tue, 07 Sep 2004 14:05:09 -0500\r\n"
                     "MIME-Version: 1.0\r\n";
    // The neighbouring literals are joined before the choice is made, so the UTF-8 branch adds two
    // header lines and the other one.
    s += utf8 ? "Content-Type: text/plain; charset=utf-8\r\n"
                "Content-Transfer-Encoding: quoted-printable\r\n"
              : "Content-Type: text/plain; charset=us-ascii\r\n";
    // The body is given as it goes over the wire, lines already broken with CR LF and leading dots
    // doubled. After it come its line end, an empty line and the lone dot: "x" ends as
    // "x\r\n\r\n.\r\n".
    return s + "\r\n" + body + "\r\n\r\n.\r\nQUIT\r\n";
}

// The category covers U+0000 to U+001F and U+007F to U+009F, so CR, LF and tab count as control
// characters and a blank does not.
bool hasControlCharacter(const QString &text)
{
    for (const QChar ch : text) {
        if (ch.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

class SmtpMailerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        // Two seconds to connect and kReplyMs for each reply. The expected text "within 3 seconds"
        // further down follows from kReplyMs, so the two have to change together.
        mailer.setTimeouts(2000, kReplyMs);
    }

    // Without a server setting the mail goes to the fixture's server. An empty string is not the
    // same as none: it is handed on as it is, which the "no host" case relies on.
    MailDelivery sendTest(const QString &body = QStringLiteral("Test Alert"),
                          const QString &sender = kSender, const QString &recipient = kRecipient,
                          std::optional<QString> serverSetting = std::nullopt)
    {
        return await([&](auto done) {
            mailer.sendTestMail(MailServer{serverSetting.value_or(server.serverSetting())}, sender,
                                recipient, body, done);
        });
    }

    MailDelivery sendAlert(const QString &summary, const QString &address = kRecipient)
    {
        return await([&](auto done) {
            mailer.sendAlertMail(MailServer{server.serverSetting()}, kSender, address, summary,
                                 done);
        });
    }

    // Starts a mail and waits for its callback. Mails refused for their address or server come
    // through here as well, so they too have to report later, after the call has returned.
    MailDelivery await(const std::function<void(std::function<void(MailDelivery)>)> &start)
    {
        std::optional<MailDelivery> result;
        start([&result](MailDelivery r) { result = std::move(r); });
        // The end is never reported from inside the call that asked for the mail.
        EXPECT_FALSE(result.has_value());
        // A bound for a conversation that never ends; every wait in it has a limit of its own,
        // and the silent servers' cases wait out one of them.
        EXPECT_TRUE(testutil::waitUntil([&] { return result.has_value(); }, 30000));
        // Reached without a result only after the wait above has failed the test; the fallback
        // saves the caller from reading an empty optional.
        return result.value_or(MailDelivery{false, QStringLiteral("no result")});
    }

    // The server has seen the client hang up; only then is its record complete.
    void awaitClosed()
    {
        // Comparing counts makes this work for several connections: after three "connected" it
        // waits for three "closed". With no connection yet, 0 equals 0 and it returns at once, so
        // it belongs after a mail has gone out.
        EXPECT_TRUE(testutil::waitUntil(
            [&] {
                return server.transcript.count(QStringLiteral("closed"))
                       == server.transcript.count(QStringLiteral("connected"));
            },
            10000));
    }

    // Fits test mails between the two usual addresses; an alert mail's line is worded differently.
    QString failedTestLine(const QString &reason) const
    {
        return QStringLiteral("Failed to send test alert email notification to: you@example.net"
                              " from: me@example.org (")
               + reason + u')';
    }

    RecordingLog log;
    // The offset is in seconds: -300 * 60 is five hours behind UTC, which the header shows as
    // "Tue, 07 Sep 2004 14:05:09 -0500".
    FakeClock clock{QDateTime(QDate(2004, 9, 7), QTime(14, 5, 9), Qt::OffsetFromUTC, -300 * 60)};
    // Declared after the log and the clock, so it is built after them and destroyed before them.
    SmtpMailer mailer{log, clock};
    ScriptedSmtpServer server;
};

TEST_F(SmtpMailerTest, TestMailGoesOutLineByLineEachAfterItsReply)
{
    const MailDelivery result = sendTest();
    // The result can arrive before the server has noticed the hang-up; without this wait the final
    // "closed" could be missing from the transcript.
    awaitClosed();

    EXPECT_TRUE(result.sent);
    EXPECT_TRUE(result.reason.isEmpty());
    ASSERT_EQ(server.received.size(), 1);
    EXPECT_EQ(server.received[0].toStdString(), "HELO brindlecap\r\n"
                                                "MAIL FROM:<me@example.org>\r\n"
                                                "RCPT TO:<you@example.net>\r\n"
                                                "DATA\r\n"
                                                "From: <me@example.org>\r\n"
                                                "To: <you@example.net>\r\n"
                                                "Subject: Brindlecap Test Alert!\r\n"
                                                "Date: Tue, 07 Sep 2004 14:05:09 -0500\r\n"
                                                "MIME-Version: 1.0\r\n"
                                                "Content-Type: text/plain; charset=us-ascii\r\n"
                                                "\r\n"
                                                "Test Alert\r\n"
                                                "\r\n"
                                                ".\r\n"
                                                "QUIT\r\n");
    // The server answers each line a moment later, so a line written before its turn would
    // stand ahead of the reply it should have waited for.
    const QStringList expected = {
        "connected",
        "S: 220 test.local ESMTP ready",
        "C: HELO brindlecap",
        "S: 250 test.local",
        "C: MAIL FROM:<me@example.org>",
        "S: 250 2.1.0 Ok",
        "C: RCPT TO:<you@example.net>",
        "S: 250 2.1.5 Ok",
        "C: DATA",
        "S: 354 End data with <CR><LF>.<CR><LF>",
        "C: From: <me@example.org>",
        "C: To: <you@example.net>",
        "C: Subject: Brindlecap Test Alert!",
        "C: Date: Tue, 07 Sep 2004 14:05:09 -0500",
        "C: MIME-Version: 1.0",
        "C: Content-Type: text/plain; charset=us-ascii",
        "C: ",
        "C: Test Alert",
        "C: ",
        "C: .",
        "S: 250 2.0.0 Ok: queued",
        "C: QUIT",
        "S: 221 2.0.0 Bye",
        "closed",
    };
    // Between the 354 and the reply to the lone dot there are client lines only, as the server
    // answers the message as a whole and not line by line.
    EXPECT_EQ(server.transcript, expected);
    EXPECT_EQ(log.lines, QStringList{"Sent Test Alert Email notification to: you@example.net From: "
                                     "me@example.org"});
    EXPECT_EQ(result.relayingDeniedReads, 0);
}

TEST_F(SmtpMailerTest, AlertMailCarriesTheSummaryAndItsOwnSubjectAndLogLine)
{
    const MailDelivery result = sendAlert(QStringLiteral("Dentist at 3"));
    awaitClosed();

    EXPECT_TRUE(result.sent);
    ASSERT_EQ(server.received.size(), 1);
    // Apart from subject and body the session is the same as a test mail's, down to the order of
    // the headers.
    EXPECT_EQ(server.received[0].toStdString(),
              expectedSession("Subject: Brindlecap Alert!", "Dentist at 3").toStdString());
    EXPECT_EQ(log.lines, QStringList{"Sent Alert Email Notification to: you@example.net From: "
                                     "me@example.org"});
}

TEST_F(SmtpMailerTest, DateIsReadWhenTheMessageIsBuilt)
{
    // Moved on between the request and the 354: the later moment is the one in the header.
    mailer.sendAlertMail(MailServer{server.serverSetting()}, kSender, kRecipient,
                         QStringLiteral("x"), {});
    // The event loop has not run since the request, so no reply can have been read yet and the
    // clock is moved well before the 354.
    clock.set(QDateTime(QDate(2004, 11, 1), QTime(0, 0, 5), Qt::OffsetFromUTC, 3600));
    // The mail was given an empty callback, so its end has to be seen from isBusy().
    ASSERT_TRUE(testutil::waitUntil([&] { return !mailer.isBusy(); }));
    ASSERT_EQ(server.received.size(), 1);
    // The offset of 3600 seconds, one hour ahead of UTC, appears as +0100. A date taken at the
    // time of the request would still be in September.
    EXPECT_TRUE(server.received[0].contains("\r\nDate: Mon, 01 Nov 2004 00:00:05 +0100\r\n"));
}

TEST_F(SmtpMailerTest, BodyLinesAreBrokenAndDotStuffedSoNoTextEndsTheDataEarly)
{
    // CR, LF and CR LF each count as one line break, and a line that begins with a dot gets
    // another in front; a dot within a line stays single. In the last row "a\n\nb\r\r\n" has four
    // breaks, LF, LF, CR and CR LF, and so becomes "a\r\n\r\nb\r\n\r\n".
    const struct
    {
        const char *summary;
        // Without the line end and the empty line that close the message, since expectedSession()
        // adds them.
        QByteArray sent;
    } cases[] = {
        // Three empty lines after the header block, then ".".
        {"", ""},
        {".hidden", "..hidden"},
        {".", ".."},
        {"..two", "...two"},
        {"mid.dle", "mid.dle"},
        {"a\n.\nMAIL FROM:<x@y>", "a\r\n..\r\nMAIL FROM:<x@y>"},
        {"a\r.\rQUIT", "a\r\n..\r\nQUIT"},
        {"a\r\n.\r\nb", "a\r\n..\r\nb"},
        {"a\n\nb\r\r\n", "a\r\n\r\nb\r\n\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.summary);
        ScriptedSmtpServer fresh;
        const MailDelivery result = await([&](auto done) {
            mailer.sendAlertMail(MailServer{fresh.serverSetting()}, kSender, kRecipient,
                                 QString::fromLatin1(c.summary), done);
        });
        EXPECT_TRUE(result.sent) << result.reason.toStdString();
        ASSERT_EQ(fresh.received.size(), 1);
        EXPECT_EQ(fresh.received[0].toStdString(),
                  expectedSession("Subject: Brindlecap Alert!", c.sent).toStdString());
        // The server saw one end of data and no stray commands.
        EXPECT_EQ(fresh.transcript.count(QStringLiteral("S: 250 2.0.0 Ok: queued")), 1);
        EXPECT_FALSE(fresh.transcript.join(u'\n').contains(QStringLiteral("S: 502")));
    }
}

TEST_F(SmtpMailerTest, NonAsciiBodyTravelsAsUtf8QuotedPrintable)
{
    const MailDelivery result = sendAlert(QStringLiteral(u"Café ☕ = 5€\n.menu"));
    EXPECT_TRUE(result.sent);
    ASSERT_EQ(server.received.size(), 1);
    // Each byte of a character's UTF-8 form becomes one escape, so é is =C3=A9 and the euro sign
    // =E2=82=AC. The equals sign has to be escaped as =3D, because it introduces the escapes. The
    // second line's leading dot is doubled as in a plain mail.
    EXPECT_EQ(server.received[0].toStdString(),
              expectedSession("Subject: Brindlecap Alert!",
                              "Caf=C3=A9 =E2=98=95 =3D 5=E2=82=AC\r\n..menu", true)
                  .toStdString());
}

TEST_F(SmtpMailerTest, MultiLineAndSplitRepliesAreReadToTheirLastLine)
{
    // A hyphen after the code says that more lines follow, a blank marks the last one. Here "220-"
    // arrives without the rest of its line, so the client has to keep the piece until the line is
    // complete.
    server.set("GREETING",
               {{"220-test.local ESMTP\r\n220-", "still greeting\r\n", "220 ready\r\n"}});
    server.set("HELO", {{"250-test.local Hello\r\n250-SIZE 1000", "0000\r\n", "250 HELP\r\n"}});
    // The cut goes through the code itself: "25" alone must not be taken for a reply.
    server.set("END", {{"25", "0 queued as 42\r\n"}});
    const MailDelivery result = sendTest();
    awaitClosed();

    EXPECT_TRUE(result.sent) << result.reason.toStdString();
    const QStringList &t = server.transcript;
    // Gives -1 for an entry that is not there. Since a found entry is always greater than that,
    // the server's line is asserted to exist before the client's is compared with it.
    const auto at = [&](const char *entry) { return t.indexOf(QString::fromLatin1(entry)); };
    ASSERT_GE(at("S: 220 ready"), 0);
    EXPECT_GT(at("C: HELO brindlecap"), at("S: 220 ready"));
    ASSERT_GE(at("S: 250 HELP"), 0);
    EXPECT_GT(at("C: MAIL FROM:<me@example.org>"), at("S: 250 HELP"));
    // The transcript has this reply as it was cut into chunks, so the entry to look for is its
    // second piece and not the full "250 queued as 42".
    ASSERT_GE(at("S: 0 queued as 42"), 0);
    EXPECT_GT(at("C: QUIT"), at("S: 0 queued as 42"));
    EXPECT_EQ(log.lines.size(), 1);
}

// A reply may be long (an EHLO reply of many offers), but a server that goes on without ending
// it is given up as it passes the bound (the reason is not the time-out's), not given our memory.
TEST_F(SmtpMailerTest, AReplyThatNeverEndsIsRefusedAndALongOneIsRead)
{
    // With its line end a line comes to 4 + 496 + 2 = 502 bytes. A hundred of them and the closing
    // line make 50,211 bytes, under the bound of 65,536, while 140 make 70,280 and pass it without
    // ever ending the reply.
    const auto lines = [](int count) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += "220-" + QByteArray(496, 'g') + "\r\n"; // 500-byte lines
        return text;
    };
    const QByteArray longGreeting = lines(100) + "220 ready\r\n"; // 50 KB
    const struct
    {
        const char *what;
        QByteArray greeting;
        bool sent;
    } cases[] = {
        {"100 lines of 500 bytes", longGreeting, true},
        {"one line of 70 KB", "220 " + QByteArray(70 * 1024, 'x'), false},
        {"continuation lines past 64 KB", lines(140), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSmtpServer fresh;
        fresh.set("GREETING", {{c.greeting}});
        const MailDelivery result =
            sendTest(QStringLiteral("Test Alert"), kSender, kRecipient, fresh.serverSetting());
        EXPECT_EQ(result.sent, c.sent) << result.reason.toStdString();
        if (!c.sent) {
            EXPECT_EQ(result.reason,
                      QStringLiteral("the mail server's reply is longer than 64 KB; refused"));
            // The refusal counts as one that stays, unlike a time-out, so such a mail is not
            // marked for another try.
            EXPECT_FALSE(result.transient);
        }
    }
}

// The chunks of a reply leave the server apart, but a busy machine may join them into one read
// of the client's: no count below depends on which. How the count follows the reads themselves
// is RelayingDeniedCount's test, which hands it the reads directly.
TEST_F(SmtpMailerTest, RelayingDeniedIsCountedInTheResultOfTheRefusedMail)
{
    // The words count in this exact spelling only: "relaying denied" and "Relaying Denied" leave
    // the count at 0, although the mail is refused all the same.
    const struct
    {
        const char *name;
        Reply reply;
        int reads; // the relaying-denied windows the caller is to open
        // The lines of a longer reply are joined with a blank, each keeping its code, as in the
        // row that ends with "go away".
        const char *reason;
    } cases[] = {
        {"one reply",
         {{"550 5.7.1 <you@example.net>: Relaying denied\r\n"}},
         1,
         "550 5.7.1 <you@example.net>: Relaying denied"},
        {"words split between chunks",
         {{"550 5.7.1 Relaying", " denied\r\n"}},
         1,
         "550 5.7.1 Relaying denied"},
        {"split inside a word",
         {{"550 5.7.1 Relaying den", "ied\r\n"}},
         1,
         "550 5.7.1 Relaying denied"},
        {"split before the last letter",
         {{"550 5.7.1 Relaying denie", "d\r\n"}},
         1,
         "550 5.7.1 Relaying denied"},
        // The end of a chunk is looked at again with the next one; words it held whole are not
        // counted a second time.
        {"words ending one chunk",
         {{"550-5.7.1 Relaying denied", "\r\n550 5.7.1 go away\r\n"}},
         1,
         "550-5.7.1 Relaying denied 550 5.7.1 go away"},
        {"lower case", {{"550 5.7.1 relaying denied\r\n"}}, 0, "550 5.7.1 relaying denied"},
        {"capital D", {{"550 5.7.1 Relaying Denied\r\n"}}, 0, "550 5.7.1 Relaying Denied"},
        {"split, another letter case",
         {{"550 5.7.1 Relaying", " Denied\r\n"}},
         0,
         "550 5.7.1 Relaying Denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer fresh;
        fresh.set("RCPT", c.reply);
        // The mailer and its log are shared by all rows, and the comparison below expects this
        // row's line alone.
        log.lines.clear();
        const MailDelivery result =
            sendTest(QStringLiteral("Test Alert"), kSender, kRecipient, fresh.serverSetting());

        EXPECT_FALSE(result.sent);
        EXPECT_EQ(result.reason, QLatin1String(c.reason));
        EXPECT_EQ(result.relayingDeniedReads, c.reads);
        EXPECT_EQ(log.lines, QStringList{failedTestLine(QLatin1String(c.reason))});
        ASSERT_EQ(fresh.received.size(), 1);
        // Nothing after the refused recipient but the goodbye.
        EXPECT_TRUE(fresh.received[0].endsWith("RCPT TO:<you@example.net>\r\nQUIT\r\n"))
            << fresh.received[0].toStdString();
    }
}

TEST_F(SmtpMailerTest, RelayingDeniedIsCountedWhicheverReplySaysItAndWhateverTheOutcome)
{
    const struct
    {
        const char *name;
        // Steps not named here keep their well-behaved answers. A list is needed because some rows
        // change several replies of one conversation.
        std::vector<std::pair<QByteArray, Reply>> script;
        bool sent;
        // Counts reads that held the words, not how often they occur: two refusing lines in one
        // chunk make 1, while the words in the replies to HELO and MAIL make 2.
        int reads;
    } cases[] = {
        {"in the greeting",
         {{"GREETING", {{"220 mx ready; Relaying denied to strangers\r\n"}}}},
         true,
         1},
        {"in a reply that accepts", {{"MAIL", {{"250 Ok, but Relaying denied\r\n"}}}}, true, 1},
        // The message was taken; the result waits for the goodbye and counts it too.
        {"in the goodbye", {{"QUIT", {{"221 Relaying denied, bye\r\n"}, true}}}, true, 1},
        {"in the end of data's refusal", {{"END", {{"554 Relaying denied\r\n"}}}}, false, 1},
        {"twice in one chunk",
         {{"RCPT", {{"550-Relaying denied\r\n550 Relaying denied\r\n"}}}},
         false,
         1},
        // Two replies are two reads whatever the machine's load: the client writes its next
        // command between them.
        {"in two replies",
         {{"HELO", {{"250-Relaying denied\r\n250 HELP\r\n"}}},
          {"MAIL", {{"250 Relaying", " denied, but Ok\r\n"}}}},
         true,
         2},
        {"in three replies, the last a refusal",
         {{"GREETING", {{"220 Relaying denied to strangers\r\n"}}},
          {"MAIL", {{"250 Ok, but Relaying denied\r\n"}}},
          {"RCPT", {{"550 5.7.1 Relaying denied\r\n"}}}},
         false,
         3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer fresh;
        for (const auto &[step, reply] : c.script)
            fresh.set(step, reply);
        const MailDelivery result =
            sendTest(QStringLiteral("Test Alert"), kSender, kRecipient, fresh.serverSetting());
        EXPECT_EQ(result.sent, c.sent) << result.reason.toStdString();
        // Checked for sent mails as well, because a reply that accepts may contain the words too.
        EXPECT_EQ(result.relayingDeniedReads, c.reads);
    }
}

TEST_F(SmtpMailerTest, EachConversationCountsOnlyItsOwnRefusals)
{
    // The two mails go to different servers through the same mailer. A count kept across
    // conversations would show up as 1 in the second result.
    ScriptedSmtpServer refusing;
    refusing.set("RCPT", {{"550 5.7.1 Relaying denied\r\n"}});
    QList<MailDelivery> results;
    // Mails are handled in the order they were asked for, so the first entry is the refusing
    // server's.
    const auto keep = [&](MailDelivery r) { results.append(std::move(r)); };
    const QString body = QStringLiteral("Test Alert");
    mailer.sendTestMail(MailServer{refusing.serverSetting()}, kSender, kRecipient, body, keep);
    mailer.sendTestMail(MailServer{server.serverSetting()}, kSender, kRecipient, body, keep);
    ASSERT_TRUE(testutil::waitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[0].relayingDeniedReads, 1);
    EXPECT_TRUE(results[1].sent) << results[1].reason.toStdString();
    EXPECT_EQ(results[1].relayingDeniedReads, 0);
}

TEST_F(SmtpMailerTest, RefusalAtAnyStepEndsTheConversationWithTheServersWords)
{
    const struct
    {
        const char *step;
        const char *reply;
        // Shows how far the conversation got: after a refused greeting not even HELO is written,
        // while a refusal at the end comes when the message is already out. Each row then closes
        // with QUIT.
        QByteArray lastLines; // what the client wrote last
    } cases[] = {
        {"GREETING", "554 5.3.2 No service here\r\n", "QUIT\r\n"},
        {"HELO", "501 5.5.4 Syntax error\r\n", "HELO brindlecap\r\nQUIT\r\n"},
        {"MAIL", "553 5.1.8 Sender rejected\r\n", "MAIL FROM:<me@example.org>\r\nQUIT\r\n"},
        {"RCPT", "550 5.1.1 User unknown\r\n", "RCPT TO:<you@example.net>\r\nQUIT\r\n"},
        {"DATA", "554 5.5.1 No valid recipients\r\n", "DATA\r\nQUIT\r\n"},
        // Anything but 354 means the server is not reading a message, other 3xx replies
        // included (334 is a sign-in challenge): the message must not follow.
        {"DATA", "250 2.0.0 Ok\r\n", "DATA\r\nQUIT\r\n"},
        {"DATA", "334 VXNlcm5hbWU6\r\n", "DATA\r\nQUIT\r\n"},
        {"DATA", "399 Go ahead\r\n", "DATA\r\nQUIT\r\n"},
        {"DATA", "355 Start mail input\r\n", "DATA\r\nQUIT\r\n"},
        {"END", "552 5.3.4 Message too big\r\n", "\r\n.\r\nQUIT\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + c.reply);
        ScriptedSmtpServer fresh;
        fresh.set(c.step, {{c.reply}});
        log.lines.clear();
        const MailDelivery result =
            sendTest(QStringLiteral("Test Alert"), kSender, kRecipient, fresh.serverSetting());
        // The reason is the reply as it came, code included, without its line end.
        const QString reason = QString::fromLatin1(c.reply).trimmed();

        EXPECT_FALSE(result.sent);
        EXPECT_EQ(result.reason, reason);
        // None of these replies has the words "Relaying denied", so a refusal by itself does not
        // raise the count.
        EXPECT_EQ(result.relayingDeniedReads, 0);
        EXPECT_EQ(log.lines, QStringList{failedTestLine(reason)});
        ASSERT_EQ(fresh.received.size(), 1);
        EXPECT_TRUE(fresh.received[0].endsWith(c.lastLines)) << fresh.received[0].toStdString();
    }
}

TEST_F(SmtpMailerTest, SilentOrVanishingServerEndsTheSendInBoundedTime)
{
    // The number in this text is kReplyMs in seconds.
    const QString silence = QStringLiteral("no reply from the mail server within 3 seconds");
    const QString closed = QStringLiteral("the mail server closed the connection");
    const struct
    {
        const char *name;
        const char *step;
        // A reply without chunks is silence, so {} keeps the connection open and says nothing,
        // while {{}, true} hangs up at once without a word.
        Reply reply;
        bool sent;
        QString reason;
        // Left empty for servers that hang up, since what still reaches a closing connection is
        // not certain.
        QByteArray lastLines; // empty: not checked
    } cases[] = {
        {"never greets", "GREETING", {}, false, silence, "QUIT\r\n"},
        {"no answer to DATA", "DATA", {}, false, silence, "DATA\r\nQUIT\r\n"},
        {"no answer to the end of data", "END", {}, false, silence, "\r\n.\r\nQUIT\r\n"},
        {"hangs up at MAIL", "MAIL", {{}, true}, false, closed, ""},
        {"greets and hangs up", "GREETING", {{"220 bye at once\r\n"}, true}, false, closed, ""},
        {"hangs up at the end of data", "END", {{}, true}, false, closed, ""},
        // The message was taken; a server that does not say goodbye changes nothing.
        {"no answer to QUIT", "QUIT", {}, true, QString(), "\r\n.\r\nQUIT\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer fresh;
        fresh.set(c.step, c.reply);
        log.lines.clear();
        const MailDelivery result =
            sendTest(QStringLiteral("Test Alert"), kSender, kRecipient, fresh.serverSetting());

        // What decides is the reply to the lone dot: silence before it fails the mail, silence
        // after QUIT does not.
        EXPECT_EQ(result.sent, c.sent);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(log.lines.size(), 1);
        // value(0) gives an empty string when nothing was logged, so a missing line fails the
        // check instead of reading past the end of the list.
        EXPECT_EQ(log.lines.value(0).startsWith(QStringLiteral("Sent ")), c.sent);
        if (!c.sent) {
            EXPECT_EQ(log.lines.value(0), failedTestLine(c.reason));
        }
        if (!c.lastLines.isEmpty()) {
            ASSERT_EQ(fresh.received.size(), 1);
            EXPECT_TRUE(fresh.received[0].endsWith(c.lastLines)) << fresh.received[0].toStdString();
        }
    }
}

TEST_F(SmtpMailerTest, RefusedConnectionIsReportedWithTheReason)
{
    QTcpServer gone;
    // Port 0 lets the system pick a free port. Once the listener is closed nobody answers there,
    // which no number written into the test could promise.
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    const QString setting = QStringLiteral("127.0.0.1:") + QString::number(gone.serverPort());
    gone.close();

    const MailDelivery result =
        sendTest(QStringLiteral("Test Alert"), kSender, kRecipient, setting);
    // The host stands in the text without its port; the words after the colon are the socket's own
    // error.
    const QString reason = QStringLiteral("could not connect to 127.0.0.1: Connection refused");
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.reason, reason);
    EXPECT_EQ(log.lines, QStringList{failedTestLine(reason)});
}

TEST_F(SmtpMailerTest, ConnectionThatNeverCompletesIsGivenUp)
{
#ifdef Q_OS_LINUX
    // A listener whose accept queue is full drops further handshakes: connecting hangs.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), length), 0);
    // With a backlog of 0 Linux still lets one finished connection wait to be accepted. The filler
    // below takes that place, and as nothing here calls accept() it stays taken.
    ASSERT_EQ(::listen(fd, 0), 0);
    // The port was left 0 for bind(), so the number the system chose has to be read back.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const quint16 port = ntohs(address.sin_port);
    QTcpSocket filler;
    filler.connectToHost(QHostAddress::LocalHost, port);
    // The filler has to be connected first; otherwise the mail could take the free place and the
    // connection would complete.
    ASSERT_TRUE(
        testutil::waitUntil([&] { return filler.state() == QAbstractSocket::ConnectedState; }));

    // Shortens the wait for the connection, which has to run out in full here; the 300 ms reappear
    // as "0.3 seconds" in the reason.
    mailer.setTimeouts(300, kReplyMs);
    const MailDelivery result = sendTest(QStringLiteral("Test Alert"), kSender, kRecipient,
                                         QStringLiteral("127.0.0.1:") + QString::number(port));
    ::close(fd);
    const QString reason = QStringLiteral("could not connect to 127.0.0.1 within 0.3 seconds");
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.reason, reason);
    EXPECT_EQ(log.lines, QStringList{failedTestLine(reason)});
#else
    GTEST_SKIP() << "needs the Linux accept-queue behaviour";
#endif
}

TEST_F(SmtpMailerTest, UnsafeAddressOrServerIsRefusedBeforeAnythingIsSent)
{
    const QString ok = QStringLiteral("ok@example.org");
    // The addresses end up between angle brackets in MAIL FROM and RCPT TO. A line break in one
    // would begin a command of its own, and a bracket would end the address too early, so both are
    // refused along with other control characters.
    const struct
    {
        const char *name;
        QString sender;
        QString recipient;
        // The ports 0 and 65536 lie just outside the valid range of 1 to 65535.
        QString server; // empty: the scripted server
        QString reason;
    } cases[] = {
        {"CR LF in the recipient", ok, "you@x\r\nRCPT TO:<evil@x>", {}, "invalid address"},
        {"LF in the sender", "me@x>\nRCPT TO:<evil@x", ok, {}, "invalid address"},
        {"closing bracket", "me@x>", ok, {}, "invalid address"},
        {"opening bracket", ok, "<you@x", {}, "invalid address"},
        {"other control character", ok, QStringLiteral("you\x01@x"), {}, "invalid address"},
        {"tab", ok, "you@x\t", {}, "invalid address"},
        {"bare CR", "me@x\r", ok, {}, "invalid address"},
        {"empty sender", "", ok, {}, "invalid address"},
        {"empty recipient", ok, "", {}, "invalid address"},
        {"port not a number", ok, ok, "127.0.0.1:smtp", "invalid mail server port: smtp"},
        {"port zero", ok, ok, "127.0.0.1:0", "invalid mail server port: 0"},
        {"port too big", ok, ok, "127.0.0.1:65536", "invalid mail server port: 65536"},
        {"blank in the host", ok, ok, "mail example.org", "invalid mail server"},
        {"line break in the host", ok, ok, "127.0.0.1\r\n", "invalid mail server"},
        {"no host", ok, ok, "", "invalid mail server"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        // An empty server in a row has two meanings: for the address cases it stands for the
        // scripted server, for "no host" it is the value under test. The expected reason tells
        // them apart.
        const MailDelivery result =
            sendTest(QStringLiteral("Test Alert"), c.sender, c.recipient,
                     c.server.isEmpty() && c.reason == QLatin1String("invalid address")
                         ? server.serverSetting()
                         : c.server);
        EXPECT_FALSE(result.sent);
        EXPECT_EQ(result.reason, c.reason);
        ASSERT_EQ(log.lines.size(), 1);
        // Only the beginning and the end of the line are compared, because the address between
        // them may hold characters that must not reach the log.
        EXPECT_TRUE(log.lines[0].startsWith(
            QStringLiteral("Failed to send test alert email notification to: ")));
        EXPECT_TRUE(log.lines[0].endsWith(QStringLiteral(" (") + c.reason + u')'));
        // The refused text must not be able to break the log line either.
        EXPECT_FALSE(hasControlCharacter(log.lines[0])) << log.lines[0].toStdString();
    }
    // Give a stray connection time to show up before saying there was none.
    QTest::qWait(50);
    // Not even a connection was opened, so the checks come before the mailer turns to the network.
    EXPECT_TRUE(server.received.isEmpty());
}

TEST_F(SmtpMailerTest, ServerSettingMayNameABracketedV6AddressAndPort)
{
    ScriptedSmtpServer v6(QHostAddress::LocalHostIPv6);
    if (!v6.isListening())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    // The brackets keep the colons of the address apart from the one before the port.
    ASSERT_TRUE(v6.serverSetting().startsWith(QStringLiteral("[::1]:")));
    const MailDelivery result =
        sendTest(QStringLiteral("Test Alert"), kSender, kRecipient, v6.serverSetting());
    EXPECT_TRUE(result.sent) << result.reason.toStdString();
    EXPECT_EQ(v6.received.size(), 1);
}

TEST_F(SmtpMailerTest, SendsAskedForTogetherRunOneAfterAnotherInOrder)
{
    // Filled by the callbacks in the order they run. The third mail is asked for inside the first
    // one's callback, while the second is already waiting, and so has to come last.
    QList<int> finished;
    mailer.sendAlertMail(MailServer{server.serverSetting()}, kSender, kRecipient,
                         QStringLiteral("first"), [&](MailDelivery r) {
                             EXPECT_TRUE(r.sent) << r.reason.toStdString();
                             finished.append(1);
                             // Asked for while the second still waits: it goes after it.
                             mailer.sendAlertMail(MailServer{server.serverSetting()}, kSender,
                                                  kRecipient, QStringLiteral("third"),
                                                  [&](MailDelivery r3) {
                                                      EXPECT_TRUE(r3.sent);
                                                      finished.append(3);
                                                  });
                         });
    mailer.sendTestMail(MailServer{server.serverSetting()}, kSender, kRecipient,
                        QStringLiteral("Test Alert"), [&](MailDelivery r) {
                            EXPECT_TRUE(r.sent) << r.reason.toStdString();
                            finished.append(2);
                        });
    // Already true right after asking, before the event loop has had a chance to run.
    EXPECT_TRUE(mailer.isBusy());
    ASSERT_TRUE(testutil::waitUntil([&] { return finished.size() == 3; }));
    EXPECT_FALSE(mailer.isBusy());
    awaitClosed();

    EXPECT_EQ(finished, (QList<int>{1, 2, 3}));
    EXPECT_EQ(server.mostAtOnce, 1);
    ASSERT_EQ(server.received.size(), 3);
    EXPECT_TRUE(server.received[0].contains("\r\nfirst\r\n"));
    EXPECT_TRUE(server.received[1].contains("Subject: Brindlecap Test Alert!"));
    EXPECT_TRUE(server.received[2].contains("\r\nthird\r\n"));
    EXPECT_EQ(log.lines.size(), 3);
    // The second connection opens only after the first said goodbye.
    const QStringList &t = server.transcript;
    // The search starts at index 1 to pass over the first connection's own entry at 0, and so
    // finds the second one's. The first "C: QUIT" belongs to the first conversation.
    EXPECT_GT(t.indexOf(QStringLiteral("connected"), 1), t.indexOf(QStringLiteral("C: QUIT")));
}

TEST(SmtpMailerLifetime, DestroyedMidConversationCallsNothingBack)
{
    RecordingLog log;
    FakeClock clock;
    ScriptedSmtpServer server;
    server.set("HELO", {}); // keeps the conversation waiting
    // Held by pointer, so that the test can choose the moment of its destruction.
    auto mailer = std::make_unique<SmtpMailer>(log, clock);
    // Seconds longer than the test takes to see the HELO and destroy the mailer.
    constexpr int replyMs = 2000;
    mailer->setTimeouts(2000, replyMs);
    bool called = false;
    mailer->sendTestMail(MailServer{server.serverSetting()}, kSender, kRecipient,
                         QStringLiteral("Test Alert"), [&](MailDelivery) { called = true; });
    // This mail is still waiting when the mailer goes, so both a running conversation and one not
    // yet begun have to be dropped.
    mailer->sendTestMail(MailServer{server.serverSetting()}, kSender, kRecipient,
                         QStringLiteral("Test Alert"), [&](MailDelivery) { called = true; });
    // Once HELO is on the server's side the client is waiting for a reply, so the destruction
    // falls into the middle of a conversation.
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return server.transcript.contains(QStringLiteral("C: HELO brindlecap")); }));
    mailer.reset();

    // Past the reply limit, when a live conversation would have given up and reported.
    EXPECT_TRUE(testutil::waitUntil(
        [&] { return server.transcript.contains(QStringLiteral("closed")); }, 10000));
    // qWait() keeps the event loop running, so a timer that outlived the mailer would get its
    // chance to fire.
    QTest::qWait(replyMs + 500);
    EXPECT_FALSE(called);
    EXPECT_TRUE(log.lines.isEmpty());
    // The waiting mail did not open a connection of its own after the mailer was gone.
    EXPECT_EQ(server.received.size(), 1);
}

TEST(SmtpMailerLifetime, CallbackMayDestroyTheMailerWhileOthersWait)
{
    RecordingLog log;
    FakeClock clock;
    ScriptedSmtpServer server;
    // A plain pointer, because the callback deletes the mailer itself; the test must not touch it
    // once firstDone is set.
    auto *mailer = new SmtpMailer(log, clock);
    mailer->setTimeouts(2000, 400);
    bool firstDone = false;
    bool secondDone = false;
    mailer->sendTestMail(MailServer{server.serverSetting()}, kSender, kRecipient,
                         QStringLiteral("Test Alert"), [&](MailDelivery) {
                             firstDone = true;
                             // The mailer is still in the middle of calling this function, so
                             // after the callback returns it must not use any of its own members.
                             delete mailer;
                         });
    mailer->sendTestMail(MailServer{server.serverSetting()}, kSender, kRecipient,
                         QStringLiteral("Test Alert"), [&](MailDelivery) { secondDone = true; });
    ASSERT_TRUE(testutil::waitUntil([&] { return firstDone; }));
    // Time for the second mail to begin, should anything still try to start it.
    QTest::qWait(300);
    EXPECT_FALSE(secondDone);
    EXPECT_EQ(server.received.size(), 1);
}

// Each row: how the server fails the mail, and whether the reason may pass (the outbox tries
// such a mail again) or stays.
TEST_F(SmtpMailerTest, EachFailureSaysWhetherItMayPass)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // The listener is closed again on the next line, so connecting to this port is refused.
    const QString refusedPort = "127.0.0.1:" + QString::number(closed.serverPort());
    closed.close();
    const struct
    {
        const char *name;
        QList<std::pair<QByteArray, Reply>> script;
        // Since empty already stands for the scripted server, the row without a server name uses a
        // single blank instead.
        QString serverSetting; // empty: the scripted server
        // In these rows a failed connection, a hang-up, silence and replies beginning with 4 may
        // pass. Replies beginning with 5, a line that is no reply and a missing server name stay.
        bool transient;
        // Set: the server cannot be used for this reason (a sign-in that could not be renewed),
        // one that may pass when unusableForNow.
        QString unusable = {};
        // The default values let the rows that have nothing to do with a sign-in stop at
        // transient.
        bool unusableForNow = false;
    } cases[] = {
        {"connection refused", {}, refusedPort, true},
        {"421 at the greeting", {{"GREETING", {{"421 busy\r\n"}, true}}}, {}, true},
        {"451 to RCPT", {{"RCPT", {{"451 4.3.0 try later\r\n"}}}}, {}, true},
        {"452 to the data", {{"END", {{"452 4.3.1 full\r\n"}}}}, {}, true},
        {"silent after MAIL", {{"MAIL", {}}}, {}, true},
        {"hung up after RCPT", {{"RCPT", {{}, true}}}, {}, true},
        {"550 to RCPT", {{"RCPT", {{"550 5.1.1 no such user\r\n"}}}}, {}, false},
        {"554 at the greeting", {{"GREETING", {{"554 go away\r\n"}}}}, {}, false},
        {"a reply that is no reply", {{"MAIL", {{"hello\r\n"}}}}, {}, false},
        {"no server named", {}, QStringLiteral(" "), false},
        {"its sign-in could not be renewed for now", {}, {}, true, "no provider", true},
        {"its sign-in was refused", {}, {}, false, "sign in again", false},
    };
    // One second for a reply instead of three, since the row with the silent server has to wait it
    // out.
    mailer.setTimeouts(2000, 1000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer scripted;
        ASSERT_TRUE(scripted.isListening());
        for (const auto &[key, reply] : c.script)
            scripted.set(key, reply);
        const QString setting =
            c.serverSetting.isEmpty() ? scripted.serverSetting() : c.serverSetting;
        MailServer named{setting};
        // In the last two rows the scripted server itself behaves well, so the failure comes from
        // this field alone. In the others it is empty and the mail takes its usual way.
        named.unusable = c.unusable;
        named.unusableForNow = c.unusableForNow;
        const MailDelivery result = await(
            [&](auto done) { mailer.sendAlertMail(named, kSender, kRecipient, "Review", done); });
        EXPECT_FALSE(result.sent);
        EXPECT_EQ(result.transient, c.transient) << result.reason.toStdString();
    }
}

// A mail tried again keeps the Message-ID and Date of its first try, and the log names the try.
TEST_F(SmtpMailerTest, AnAlertMailKeepsTheIdentityItIsGiven)
{
    // The date lies a day before the fixture's clock, so a header built from the clock would be
    // noticed.
    const SmtpMailer::AlertIdentity identity{"<abc-1@brindlecap>",
                                             "Mon, 06 Sep 2004 10:00:00 -0500", 3};
    const MailDelivery result = await([&](auto done) {
        mailer.sendAlertMail(MailServer{server.serverSetting()}, kSender, kRecipient, "Review",
                             identity, done);
    });
    ASSERT_TRUE(result.sent) << result.reason.toStdString();
    ASSERT_EQ(server.received.size(), 1);
    // Written as one piece, this also requires the Message-ID to follow directly after the Date.
    EXPECT_TRUE(server.received[0].contains("\r\nDate: Mon, 06 Sep 2004 10:00:00 -0500\r\n"
                                            "Message-ID: <abc-1@brindlecap>\r\n"))
        << server.received[0].toStdString();
    // The identity's 3 turns into "after 3 tries"; the mails sent without an identity in the tests
    // above have no such ending.
    EXPECT_EQ(log.lines, QStringList{"Sent Alert Email Notification to: you@example.net From: "
                                     "me@example.org after 3 tries"});
}

} // namespace
