/*
 * Runs the browser sign-in and the later renewal of access tokens against a scripted authorization
 * server. In the first fixture, signIn() carries one whole flow: start() gives an address, a fake
 * browser opens it, and the finished signal brings back the result. The second fixture adds a fake
 * secret store, keeps the refresh token of such a sign-in under one account and then asks for
 * access tokens. Cases steer the server through its fields before the request they mean to affect,
 * then read its counters and recorded forms. Results come through callbacks, so a case waits with
 * waitUntil before it checks them.
 */
#include "notify/oauth2.h"
#include "notify/oauth_access_tokens.h"
#include "platform/session_secret_store.h"
#include "tests/support/fake_authorization_server.h"
#include "tests/support/fakes/fake_secret_store.h"
#include "tests/support/recording_log.h"
#include "tests/support/test_util.h"

#include <QNetworkAccessManager>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <optional>

namespace {

using Answer = ScriptedHttpServer::Answer;

// The account key for keep(), accessToken() and remove(). Cases read secrets.passwords with the
// same string, so the store has to use it unchanged.
const QString kAccount = QStringLiteral("oauth:alice@example.org@smtp.example.org");

// Bounds for waits that end by themselves long before; a case that waits for a limit says so.
constexpr int kWaitMs = 20000;

class OAuth2Test : public ::testing::Test
{
protected:
    // Built afresh on each call, so a case can spoil one field of its copy and leave the next
    // sign-in untouched.
    OAuthClient client() const
    {
        return {server.authorizeUrl(),
                server.tokenUrl(),
                QStringLiteral("https://mail.example/ offline_access"),
                server.clientId,
                {}};
    }

    // Signs in through the fake browser: the result, with the browser's last page in page.
    OAuthResult signIn(int tokenMs = 10000)
    {
        // Kept after the sign-in, so that a case sees what the ended flow still does.
        lastFlow = std::make_unique<OAuthSignIn>(client(), network);
        // Only the third limit varies, the wait for the token answer. The first stays as long as
        // the wait below, so that a case with a short tokenMs fails for that reason and no other.
        lastFlow->setTimeouts(kWaitMs, 5000, tokenMs);
        std::optional<OAuthResult> result;
        QObject::connect(lastFlow.get(), &OAuthSignIn::finished,
                         [&result](const OAuthResult &r) { result = r; });
        const std::optional<QUrl> address = lastFlow->start();
        // Not an ASSERT: those return without a value, which a function returning OAuthResult
        // can't do. Hence the explicit return below.
        EXPECT_TRUE(address.has_value()) << lastFlow->startFailure().toStdString();
        if (!address)
            return OAuthResult::failure(QStringLiteral("not started"));
        lastAddress = *address;
        FakeBrowser browser;
        browser.open(*address);
        // Both ends have to be done. The result and the browser's last page arrive separately, and
        // the page is copied right after this.
        EXPECT_TRUE(
            testutil::waitUntil([&] { return result.has_value() && browser.done; }, kWaitMs));
        page = browser.page;
        redirectPort =
            quint16(QUrlQuery(*address)
                        .queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                        .section(u':', 2)
                        .section(u'/', 0, 0)
                        .toUShort());
        // After a wait that ran out, callers still get a failed result, so they can call ok()
        // without first asking whether there is one.
        return result.value_or(OAuthResult::failure(QStringLiteral("no result")));
    }

    FakeAuthorizationServer server;
    QNetworkAccessManager network;
    // Declared after server and network, so it is destroyed before them; the flow is given network
    // when it is made.
    std::unique_ptr<OAuthSignIn> lastFlow;
    QByteArray page;
    QUrl lastAddress;
    quint16 redirectPort = 0;
};

TEST_F(OAuth2Test, CodeVerifierAndChallengeAreThoseOfRfc7636)
{
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(OAuth2::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const QByteArray a = OAuth2::makeCodeVerifier();
    // 32 bytes in base64url without padding come to 43 characters (256 bits at 6 bits each,
    // rounded up), which is also the shortest verifier the RFC allows.
    EXPECT_EQ(a.size(), 43);
    EXPECT_NE(a, OAuth2::makeCodeVerifier());
    EXPECT_NE(OAuth2::makeState(), OAuth2::makeState());
}

TEST_F(OAuth2Test, SignInInTheBrowserGivesTheTokensAndClosesTheListener)
{
    const OAuthResult result = signIn();
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    EXPECT_EQ(result.tokens->accessToken, server.currentAccessToken());
    EXPECT_TRUE(server.refreshTokens.contains(result.tokens->refreshToken));
    EXPECT_EQ(result.tokens->expiresInSeconds, 3600);
    EXPECT_TRUE(page.contains("received the sign-in")) << page.toStdString();

    // What the browser was sent to, and what the code was traded with.
    const QUrlQuery asked(lastAddress);
    // Fully decoded, so that the comparison is with the plain text and not with whatever escapes
    // the address carries.
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
              QStringLiteral("https://mail.example/ offline_access"));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
              QStringLiteral("http://127.0.0.1:%1/").arg(redirectPort));
    // One form means that the code was traded once. It is an ASSERT because the next check indexes
    // the list.
    ASSERT_EQ(server.tokenForms.size(), 1);
    EXPECT_EQ(server.tokenForms[0].queryItemValue(QStringLiteral("grant_type")),
              QStringLiteral("authorization_code"));

    // The one redirect taken, the listener is gone although the flow still exists.
    ASSERT_TRUE(lastFlow);
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, redirectPort);
    // A closed port on the loopback address normally refuses the connection well before the 5000
    // ms are over; they are only the upper bound.
    EXPECT_FALSE(late.waitForConnected(5000));
}

TEST_F(OAuth2Test, RequestsThatAreNotTheRedirectAreNotFoundAndTheRedirectStillCounts)
{
    // Uses its own flow and not signIn(), because the stray requests have to come between start()
    // and the browser's real visit.
    OAuthSignIn flow(client(), network);
    std::optional<OAuthResult> result;
    QObject::connect(&flow, &OAuthSignIn::finished,
                     [&result](const OAuthResult &r) { result = r; });
    const std::optional<QUrl> address = flow.start();
    ASSERT_TRUE(address);
    const QString redirect =
        QUrlQuery(*address).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    // The second path is the redirect address itself without a query, so the right path alone is
    // not enough. The third has a code and a state but the wrong path, so those alone are not
    // enough either.
    for (const char *path : {"favicon.ico", "", "other?code=x&state=y"}) {
        FakeBrowser icon;
        icon.open(QUrl(redirect + QString::fromLatin1(path)));
        ASSERT_TRUE(testutil::waitUntil([&] { return icon.done; }, kWaitMs));
        EXPECT_EQ(icon.status, 404) << path;
    }
    // The stray requests must neither finish the flow nor make it fail; otherwise the real
    // redirect below would come too late.
    EXPECT_FALSE(result.has_value());
    FakeBrowser browser;
    browser.open(*address);
    ASSERT_TRUE(testutil::waitUntil([&] { return result.has_value(); }, kWaitMs));
    EXPECT_TRUE(result->ok()) << result->reason.toStdString();
}

TEST_F(OAuth2Test, HostileOrBrokenAnswersAreRefusedWithAReason)
{
    // 70 * 1024 is 71680 bytes of token, above the limit of 64 KB (65536). The JSON is well formed
    // and has an access token, so only its size can be the reason for refusing it.
    const QByteArray huge = R"({"access_token":")" + QByteArray(70 * 1024, 'a') + R"("})";
    const struct
    {
        const char *name;
        QByteArray error;
        QByteArray errorDescription;
        // Without a value the server sends back the state it was given. An empty array is a value
        // too: the "no state" row uses it, while {} in the other rows means nothing is forged.
        std::optional<QByteArray> state;
        // Without a value the server gives its ordinary token answer, so the rows that fail at the
        // redirect leave this unset.
        std::optional<Answer> tokenAnswer;
        QString reason;
        // Expected true only for the token address's invalid_grant. A 500, a malformed body and
        // even access_denied in the redirect leave it false.
        bool refused;
    } cases[] = {
        {"wrong state",
         {},
         {},
         QByteArray("forged"),
         {},
         "the browser brought back an answer that does not belong to this sign-in (its state is "
         "wrong); refused",
         false},
        {"no state",
         {},
         {},
         QByteArray(),
         {},
         "the browser brought back an answer that does not belong to this sign-in (its state is "
         "wrong); refused",
         false},
        {"access denied",
         "access_denied",
         "The user declined.",
         {},
         {},
         "the sign-in was refused: access_denied: The user declined.",
         false},
        {"not JSON",
         {},
         {},
         {},
         ScriptedHttpServer::response(200, "OK", {}, "<html>hi</html>"),
         "the authorization server's answer is not a JSON object",
         false},
        {"no access token",
         {},
         {},
         {},
         ScriptedHttpServer::response(200, "OK", {}, R"({"token_type":"Bearer"})"),
         "the authorization server's answer holds no access token",
         false},
        {"another token type",
         {},
         {},
         {},
         ScriptedHttpServer::response(200, "OK", {}, R"({"access_token":"x","token_type":"MAC"})"),
         "the authorization server gave a token of another type than Bearer",
         false},
        {"huge",
         {},
         {},
         {},
         ScriptedHttpServer::response(200, "OK", {}, huge),
         "the authorization server's answer is larger than 64 KB; refused",
         false},
        {"server error",
         {},
         {},
         {},
         ScriptedHttpServer::response(500, "Oops", {}, "down"),
         "the authorization server answered with HTTP status 500",
         false},
        {"code refused",
         {},
         {},
         {},
         ScriptedHttpServer::response(400, "Bad", {}, R"({"error":"invalid_grant"})"),
         "the authorization server refused: invalid_grant",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one server, so all four fields are set each time. The empty ones of a row
        // clear what the row before it left behind.
        server.redirectError = c.error;
        server.redirectErrorDescription = c.errorDescription;
        server.redirectState = c.state;
        server.tokenAnswer = c.tokenAnswer;
        const OAuthResult result = signIn();
        EXPECT_FALSE(result.ok());
        // The whole text is compared, so the order of its parts counts too: for access_denied the
        // error code comes first and the server's description after it.
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.refused, c.refused);
        EXPECT_FALSE(result.reason.contains(QLatin1String("code-")));
    }
}

TEST_F(OAuth2Test, WrongStateIsNotTradedForTokens)
{
    server.redirectState = QByteArray("forged");
    EXPECT_FALSE(signIn().ok());
    // A failed result alone would not show this. The state has to be checked before the code goes
    // to the token address, so the server must have seen no request there.
    EXPECT_EQ(server.tokenRequests, 0);
}

TEST_F(OAuth2Test, EveryWaitHasALimit)
{
    // No browser ever comes back.
    {
        OAuthSignIn flow(client(), network);
        // All three limits are equal, so it is the text of the reason that shows which one ended
        // the flow: here the one for the whole sign-in, as the address from start() is never
        // opened.
        flow.setTimeouts(1000, 1000, 1000);
        std::optional<OAuthResult> result;
        QObject::connect(&flow, &OAuthSignIn::finished,
                         [&result](const OAuthResult &r) { result = r; });
        ASSERT_TRUE(flow.start());
        ASSERT_TRUE(testutil::waitUntil([&] { return result.has_value(); }, kWaitMs));
        EXPECT_EQ(result->reason, QStringLiteral("the sign-in did not finish within 1 seconds"));
    }
    // The token address never answers.
    server.tokenAnswer = Answer{};
    // The whole sign-in still has 20 seconds here and only the token wait is cut to 1000 ms, so
    // the reason has to be that of the token wait.
    const OAuthResult silent = signIn(1000);
    EXPECT_EQ(silent.reason,
              QStringLiteral("no answer from the authorization server within 1 seconds"));
    // Or answers a byte at a time, never quite silent, for far longer than the wait below.
    Answer drip{{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                 "Content-Length: 1000\r\n\r\n{"},
                250};
    // With the opening brace this makes 201 bytes of the 1000 announced, so the body is never
    // complete. At 250 ms each the chunks last 50 seconds; a limit that began anew with each byte
    // would not end the wait in time.
    for (int i = 0; i < 200; ++i)
        drip.chunks.append(" ");
    server.tokenAnswer = drip;
    const OAuthResult trickled = signIn(1000);
    EXPECT_EQ(trickled.reason,
              QStringLiteral("no answer from the authorization server within 1 seconds"));
}

TEST_F(OAuth2Test, EndpointsInPlainTextElsewhereThanThisMachineAreRefused)
{
    OAuthClient remote = client();
    remote.tokenUrl = QUrl(QStringLiteral("http://login.example.org/token"));
    // unusable() gives the reason as text, and start() has to refuse the same client by returning
    // no address.
    EXPECT_EQ(remote.unusable(), QStringLiteral("the token address must be an https:// address"));
    OAuthSignIn flow(remote, network);
    EXPECT_FALSE(flow.start());
    // A fresh copy, so that the missing client id is the only thing wrong with it.
    remote = client();
    remote.clientId.clear();
    EXPECT_FALSE(remote.unusable().isEmpty());
}

class OAuthAccessTokensTest : public OAuth2Test
{
protected:
    // Turns the callback into a return value. It works whether the callback runs inside the call,
    // as it may for a token held in memory, or later from the event loop.
    OAuthResult accessToken()
    {
        std::optional<OAuthResult> result;
        tokens.accessToken(client(), kAccount, [&result](const OAuthResult &r) { result = r; });
        EXPECT_TRUE(testutil::waitUntil([&] { return result.has_value(); }, kWaitMs));
        return result.value_or(OAuthResult::failure(QStringLiteral("no result")));
    }

    // A failed ASSERT in here leaves only this helper; the calling case goes on and fails at its
    // own checks.
    void signInAndKeep()
    {
        const OAuthResult result = signIn();
        ASSERT_TRUE(result.ok()) << result.reason.toStdString();
        bool kept = false;
        tokens.keep(kAccount, server.clientId, *result.tokens,
                    [&kept](const Outcome<SecretStore::Saved> &saved) { kept = saved.ok(); });
        ASSERT_TRUE(testutil::waitUntil([&] { return kept; }, kWaitMs));
        // What goes into the store is the refresh token alone, not the access token.
        ASSERT_EQ(secrets.passwords.value(kAccount), result.tokens->refreshToken);
    }

    FakeSecretStore secrets;
    RecordingLog log;
    // Declared last because it is built from secrets and log: they exist before it and outlive it.
    OAuthAccessTokens tokens{secrets, log};
};

TEST_F(OAuthAccessTokensTest, TokenIsKeptInMemoryUntilShortlyBeforeItExpires)
{
    signInAndKeep();
    const QString first = server.currentAccessToken();
    EXPECT_EQ(accessToken().tokens->accessToken, first);
    EXPECT_EQ(server.tokenRequests, 1); // only the sign-in's

    // A token that lasts less than the margin is bought again each time.
    server.expiresIn = 30;
    // Both lifetimes are needed. This one makes the held token too short-lived to use; the
    // server's 30 does the same for the renewed one, which with 3600 would be held and make the
    // last check fail.
    OAuthTokens shortLived{first, secrets.passwords.value(kAccount), 30};
    // Not waited for: the refresh token is the one already stored, so only the shorter lifetime in
    // memory matters.
    tokens.keep(kAccount, server.clientId, shortLived, [](const Outcome<SecretStore::Saved> &) {});
    const OAuthResult renewed = accessToken();
    ASSERT_TRUE(renewed.ok()) << renewed.reason.toStdString();
    EXPECT_NE(renewed.tokens->accessToken, first);
    EXPECT_EQ(renewed.tokens->accessToken, server.currentAccessToken());
    EXPECT_TRUE(renewed.tokens->refreshToken.isEmpty());
    EXPECT_EQ(server.tokenForms.last().queryItemValue(QStringLiteral("grant_type")),
              QStringLiteral("refresh_token"));
    const OAuthResult again = accessToken();
    EXPECT_NE(again.tokens->accessToken, renewed.tokens->accessToken);
}

TEST_F(OAuthAccessTokensTest, RenewedRefreshTokenReplacesTheKeptOne)
{
    server.rotateRefreshTokens = true;
    // 10 seconds is within the margin, so the first accessToken() has to renew instead of giving
    // out the sign-in's own token.
    server.expiresIn = 10;
    signInAndKeep();
    const QString before = secrets.passwords.value(kAccount);
    ASSERT_TRUE(accessToken().ok());
    // The new refresh token may reach the store after the access token has reached the caller, so
    // the write is waited for separately.
    ASSERT_TRUE(
        testutil::waitUntil([&] { return secrets.passwords.value(kAccount) != before; }, kWaitMs));
    EXPECT_TRUE(server.refreshTokens.contains(secrets.passwords.value(kAccount)));
    EXPECT_TRUE(accessToken().ok()); // with the new one: the old was spent
}

TEST_F(OAuthAccessTokensTest, RevokedOrMissingSignInSaysToSignInAgain)
{
    // Without the short lifetime the token in memory would be given out after revokeAll() and the
    // server never asked.
    server.expiresIn = 10;
    signInAndKeep();
    server.revokeAll();
    const OAuthResult revoked = accessToken();
    EXPECT_FALSE(revoked.ok());
    EXPECT_TRUE(revoked.refused);
    // The server's own refusal, error code and description, stands in the middle, between what
    // failed and what the user can do about it.
    EXPECT_EQ(revoked.reason,
              QStringLiteral("the mail provider did not renew the sign-in: the authorization "
                             "server refused: invalid_grant: AADSTS70000: The provided grant has "
                             "expired or was revoked.; sign in again in Preferences, Server..."));

    bool removed = false;
    tokens.remove(kAccount, [&removed](const Outcome<void> &r) { removed = r.ok(); });
    ASSERT_TRUE(testutil::waitUntil([&] { return removed; }, kWaitMs));
    EXPECT_FALSE(secrets.passwords.contains(kAccount));
    const OAuthResult none = accessToken();
    // Set for a missing sign-in as for a revoked one: both end in the same advice to sign in
    // again.
    EXPECT_TRUE(none.refused);
    EXPECT_EQ(none.reason, QStringLiteral("not signed in to the mail provider; sign in again in "
                                          "Preferences, Server..."));
}

TEST_F(OAuthAccessTokensTest, CallersDuringOneRefreshShareIt)
{
    server.expiresIn = 10;
    signInAndKeep();
    // Signing in has already made a token request, so the case counts from here.
    const int before = server.tokenRequests;
    int answered = 0;
    // The three calls are made without returning to the event loop, so no answer can arrive
    // between them and the second and third find the first refresh still under way. A refresh for
    // each would end at before + 3.
    for (int i = 0; i < 3; ++i)
        tokens.accessToken(client(), kAccount,
                           [&answered](const OAuthResult &r) { answered += r.ok() ? 1 : 0; });
    ASSERT_TRUE(testutil::waitUntil([&] { return answered == 3; }, kWaitMs));
    EXPECT_EQ(server.tokenRequests, before + 1);
}

TEST_F(OAuthAccessTokensTest, RenewedRefreshTokenTheKeyringRefusesIsUsedSaidOnceAndKeptLater)
{
    const QString refusal = QStringLiteral("The name org.freedesktop.secrets was not provided by "
                                           "any .service files");
    const QString said = QStringLiteral("the renewed sign-in to the mail provider could not be "
                                        "kept in the keyring (")
                         + refusal
                         + QStringLiteral("); it is tried again with the next mail, and if "
                                          "Brindlecap ends first, sign in again in "
                                          "Preferences, Server...");
    // The keyring refusing outright, and as the program has it: the write kept in memory for
    // the session, which is lost at the end all the same.
    for (const bool sessionStore : {false, true}) {
        SCOPED_TRACE(sessionStore ? "kept for the session" : "refused");
        // Each round has its own server, keyring and log, so that counts and spent tokens do not
        // carry over into the next.
        FakeAuthorizationServer provider;
        provider.rotateRefreshTokens = true;
        provider.expiresIn = 10; // every use renews, and spends the refresh token it renews with
        FakeSecretStore keyring;
        SessionSecretStore session(keyring);
        // The two stores are different classes, so one has to be cast to the common base for the
        // conditional to have a type. The checks read the keyring itself in both rounds.
        SecretStore &store = sessionStore ? static_cast<SecretStore &>(session) : keyring;
        RecordingLog logged;
        OAuthAccessTokens held(store, logged);
        const OAuthClient remote{provider.authorizeUrl(),
                                 provider.tokenUrl(),
                                 QStringLiteral("mail"),
                                 provider.clientId,
                                 {}};
        // Takes the object to ask, because the one made after the restart goes through the same
        // steps; the fixture's accessToken() knows only its own.
        const auto use = [&](OAuthAccessTokens &from) {
            std::optional<OAuthResult> result;
            from.accessToken(remote, kAccount, [&result](const OAuthResult &r) { result = r; });
            EXPECT_TRUE(testutil::waitUntil([&] { return result.has_value(); }, kWaitMs));
            return result.value_or(OAuthResult::failure(QStringLiteral("no result")));
        };

        // Signed in and kept while the keyring worked.
        const QString signInRefresh = QStringLiteral("refresh-signed-in");
        // Stands in for a browser sign-in: the server renews with the refresh tokens in this set.
        // The 10 seconds given to keep() below make the first use renew.
        provider.refreshTokens.insert(signInRefresh);
        bool kept = false;
        held.keep(kAccount, provider.clientId, {QStringLiteral("access-0"), signInRefresh, 10},
                  [&kept](const Outcome<SecretStore::Saved> &saved) { kept = saved.ok(); });
        ASSERT_TRUE(testutil::waitUntil([&] { return kept; }, kWaitMs));

        keyring.writeFailReason = refusal;
        const int writesBefore = keyring.writes;
        // The mail that renewed goes all the same; the keyring still holds the spent token.
        const OAuthResult renewed = use(held);
        ASSERT_TRUE(renewed.ok()) << renewed.reason.toStdString();
        EXPECT_EQ(renewed.tokens->accessToken, provider.currentAccessToken());
        // The refusal of the write may be reported after the token was handed out, so the log line
        // has to be waited for.
        ASSERT_TRUE(testutil::waitUntil([&] { return !logged.lines.isEmpty(); }, kWaitMs));
        EXPECT_EQ(logged.lines, QStringList{said});
        EXPECT_EQ(keyring.passwords.value(kAccount), signInRefresh);
        EXPECT_FALSE(provider.refreshTokens.contains(signInRefresh));

        // The next uses renew with the token in memory (the keyring's is spent), try the
        // keyring again, and say nothing more while it still refuses: the refusals of the
        // second use are answered while the third waits for its token.
        for (int i = 0; i < 2; ++i) {
            if (i == 1)
                provider.expiresIn = 3600; // the last one is held, so the next use renews none
            const int writes = keyring.writes;
            const OAuthResult next = use(held);
            ASSERT_TRUE(next.ok()) << next.reason.toStdString();
            // At least one, not exactly one: the newly renewed token and the retry of an older one
            // may each cause a write.
            EXPECT_GE(keyring.writes, writes + 1);
        }
        EXPECT_GE(keyring.writes, writesBefore + 3);
        EXPECT_EQ(logged.lines, QStringList{said});
        for (const QString &token : provider.refreshTokens)
            EXPECT_FALSE(logged.lines.join(u'\n').contains(token));
        // One renewal for each use so far: the first, then the two of the loop. The last gave a
        // token for 3600 seconds.
        EXPECT_EQ(provider.tokenRequests, 3);

        // The keyring works again: the next use, with the token still held, keeps the newest
        // refresh token, which a restart finds.
        keyring.writeFailReason.clear();
        ASSERT_TRUE(use(held).ok());
        // Still 3, so the retry of the write does not depend on a renewal; a use answered from
        // memory makes it too.
        EXPECT_EQ(provider.tokenRequests, 3);
        ASSERT_TRUE(testutil::waitUntil(
            [&] { return provider.refreshTokens.contains(keyring.passwords.value(kAccount)); },
            kWaitMs));
        // Each renewal spent the token before it, so only one is left, and the one found in the
        // keyring above has to be the newest.
        ASSERT_EQ(provider.refreshTokens.size(), 1);
        EXPECT_EQ(logged.lines, QStringList{said});
        provider.expiresIn = 10;
        // Built on the keyring itself in both rounds, as after a restart: what the session store
        // held in memory is out of reach, so this works only if the keyring has the newest token.
        OAuthAccessTokens restarted(keyring, logged);
        const OAuthResult afterRestart = use(restarted);
        ASSERT_TRUE(afterRestart.ok()) << afterRestart.reason.toStdString();

        // Each time one is kept, the next refusal is said again.
        for (const int lines : {2, 3}) {
            keyring.writeFailReason = refusal;
            ASSERT_TRUE(use(restarted).ok());
            ASSERT_TRUE(testutil::waitUntil([&] { return logged.lines.size() == lines; }, kWaitMs));
            EXPECT_EQ(logged.lines.last(), said);
            keyring.writeFailReason.clear();
            ASSERT_TRUE(use(restarted).ok());
            ASSERT_TRUE(testutil::waitUntil(
                [&] { return provider.refreshTokens.contains(keyring.passwords.value(kAccount)); },
                kWaitMs));
        }
        // Still three: the writes that succeeded logged nothing.
        EXPECT_EQ(logged.lines.size(), 3);
    }
}

} // namespace
