/*
 * Drives the real mail server dialog against a fake authorization server and a fake browser, with
 * the harness's settings controller between them. The fixture fills in a custom provider whose
 * addresses are the fake server's, so a click on the sign-in button goes out through the browser
 * hook, comes back as a redirect and ends in the fake secret store. Most of these steps finish in
 * the event loop, so the tests follow them by waiting for the text of the state label.
 */
#include "gui/mail_server_dialog.h"
#include "gui/prefs_ids.h"
#include "tests/gui/prefs_harness.h"
#include "tests/support/fake_authorization_server.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class MailServerDialogTest : public PrefsHarness
{
protected:
    // The provider fields come from the fake server, so its members must exist before this body
    // runs. They do: members are built before the constructor's body.
    MailServerDialogTest()
    {
        typed = Settings("/cal/home.ics", "smtp.example.com:587", "me@example.com");
        typed.userName = QStringLiteral("me@example.com");
        typed.oauth = {QStringLiteral("custom"), provider.clientId,
                       provider.authorizeUrl().toString(), provider.tokenUrl().toString(),
                       QStringLiteral("mail")};
    }

    // The dialog with the sign-in of the typed settings, its browser the test's.
    void open(int signInMs = 20000)
    {
        // A second call replaces the earlier dialog, so each case of a loop starts with a fresh
        // one while the settings and the secret store carry on.
        dialog = std::make_unique<MailServerDialog>();
        dialog->setSignIn(
            &settings,
            [this](const QUrl &url) {
                // The address is noted even when the browser is held back. Returning true reports
                // the browser as opened, so with browse false the sign-in keeps waiting until it
                // times out or is cancelled.
                opened = url;
                if (browse)
                    browser.open(url);
                return true;
            },
            signInMs);
        dialog->setValues(typed, std::nullopt);
    }

    QString state() const
    {
        return control<QLabel>(dialog.get(), PrefsIds::signInStateLabel)->text();
    }
    void click(const char *name) { control<QPushButton>(dialog.get(), name)->click(); }
    bool waitForState(const QString &prefix)
    {
        // Compares the start of the text only, so a caller can leave out what follows, such as
        // further details of the state.
        return testutil::waitUntil([&] { return state().startsWith(prefix); }, 20000);
    }

    const QString account = QStringLiteral("oauth:me@example.com@smtp.example.com");
    FakeAuthorizationServer provider;
    FakeBrowser browser;
    bool browse = true;
    std::optional<QUrl> opened;
    Settings typed;
    // Declared last so that it is destroyed first, while the provider, the browser and the members
    // its browser hook uses still exist.
    std::unique_ptr<MailServerDialog> dialog;
};

TEST_F(MailServerDialogTest, SignInKindAndProviderFieldsRoundTrip)
{
    open();
    auto *kind = control<QComboBox>(dialog.get(), PrefsIds::signInChoice);
    EXPECT_EQ(kind->currentData().toString(), QStringLiteral("custom"));
    EXPECT_FALSE(box(dialog.get(), PrefsIds::passwordBox)->isEnabled());
    EXPECT_TRUE(box(dialog.get(), PrefsIds::tokenUrlBox)->isEnabled());
    // Applied to empty settings, so what comes back can only have come from the dialog's fields.
    EXPECT_EQ(dialog->applyTo(Settings()).oauth, typed.oauth);

    // A provider of the table: its addresses are shown, and only its id and the client kept.
    kind->setCurrentIndex(kind->findData(QStringLiteral("microsoft")));
    EXPECT_FALSE(box(dialog.get(), PrefsIds::tokenUrlBox)->isEnabled());
    EXPECT_EQ(box(dialog.get(), PrefsIds::scopeBox)->text(),
              QStringLiteral("https://outlook.office.com/SMTP.Send offline_access"));
    const OAuthSetting microsoft = dialog->applyTo(Settings()).oauth;
    EXPECT_EQ(microsoft,
              (OAuthSetting{QStringLiteral("microsoft"), provider.clientId, {}, {}, {}}));

    // Back to the password: applyTo must clear the provider even though the settings passed to it
    // still hold one.
    kind->setCurrentIndex(kind->findData(QString()));
    EXPECT_TRUE(box(dialog.get(), PrefsIds::passwordBox)->isEnabled());
    EXPECT_FALSE(dialog->applyTo(typed).oauth.isSet());
    EXPECT_FALSE(control<QPushButton>(dialog.get(), PrefsIds::signInButton)->isEnabled());
}

TEST_F(MailServerDialogTest, SignInKeepsTheRefreshTokenAndSignOutRemovesIt)
{
    open();
    // The stored state is looked up after the dialog opens, hence the wait. The whole text is
    // compared, as "no (signed out)" begins the same way.
    ASSERT_TRUE(testutil::waitUntil([&] { return state() == QStringLiteral("no"); }, 20000))
        << state().toStdString();
    click(PrefsIds::signInButton);
    ASSERT_TRUE(waitForState(QStringLiteral("as me@example.com"))) << state().toStdString();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(provider.refreshTokens.contains(secrets.passwords.value(account)));
    EXPECT_EQ(control<QPushButton>(dialog.get(), PrefsIds::signInButton)->text(),
              QStringLiteral("Sign &in"));

    // A test mail's token comes from that sign-in.
    std::optional<MailServer> server;
    // savedMailServer works from the saved settings, so the dialog's values have to be saved
    // first. Its answer comes through a callback and is waited for.
    ASSERT_TRUE(settings.save(dialog->applyTo(typed)).ok());
    settings.savedMailServer([&server](const MailServer &s) { server = s; });
    ASSERT_TRUE(testutil::waitUntil([&] { return server.has_value(); }, 20000));
    EXPECT_EQ(server->accessToken, provider.currentAccessToken());

    click(PrefsIds::signOutButton);
    ASSERT_TRUE(waitForState(QStringLiteral("no (signed out)")));
    EXPECT_FALSE(secrets.passwords.contains(account));
}

TEST_F(MailServerDialogTest, SignInThatFailsOrIsCancelledSaysSoAndKeepsNothing)
{
    // The cases differ in how the sign-in ends: the provider redirects with an error, the time
    // limit passes, or the user cancels.
    const struct
    {
        const char *name;
        bool browse;
        QByteArray error;
        int signInMs;
        bool cancel;
        QString state;
    } cases[] = {
        {"refused at the provider", true, "access_denied", 20000, false,
         "Not signed in: the sign-in was refused: access_denied: no thanks"},
        {"never back from the browser",
         false,
         {},
         1000,
         false,
         "Not signed in: the sign-in did not finish within 1 seconds"},
        {"cancelled", false, {}, 20000, true, "Sign-in cancelled."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        browse = c.browse;
        provider.redirectError = c.error;
        provider.redirectErrorDescription = "no thanks";
        // The limit of 1000 ms in the second case is what its message calls 1 seconds; the others
        // get 20000 ms, so the limit does not end them first.
        open(c.signInMs);
        click(PrefsIds::signInButton);
        // Each case has to reach the waiting state first, or the cancelling click would start a
        // sign-in instead of ending one.
        ASSERT_TRUE(waitForState(QStringLiteral("waiting for the browser")));
        if (c.cancel) {
            EXPECT_EQ(control<QPushButton>(dialog.get(), PrefsIds::signInButton)->text(),
                      QStringLiteral("Cancel sign-&in"));
            // While a sign-in runs the same button cancels it, as its changed text says.
            click(PrefsIds::signInButton);
        }
        EXPECT_TRUE(waitForState(c.state)) << state().toStdString();
        EXPECT_FALSE(secrets.passwords.contains(account));
    }
}

} // namespace
