/*
 * Edits how the program signs in to the mail server, by password or by OAuth2. setValues fills the
 * fields and keeps the loaded settings in m_values; applyTo lays the fields over a Settings, and
 * the sign-in code uses it to act on what the fields say now. updateSignInKind opens the boxes
 * that fit the chosen kind. A sign-in goes from signIn to the controller for a client, then to an
 * OAuthSignIn held in m_flow, and its tokens go to keepSignIn. A set m_flow means that a sign-in
 * is under way, and endSignIn clears it. Without a controller from setSignIn the sign-in buttons
 * stay disabled.
 */
#include "gui/mail_server_dialog.h"

#include "gui/prefs_ids.h"
#include "notify/oauth2.h"
#include "notify/oauth_access_tokens.h"
#include "settings/settings_controller.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Our own words (not the seed's): the dialog is new.
const QString kTitle = QStringLiteral("Mail server");
const QString kAutomatic = QStringLiteral("From the port (465 TLS, 587 STARTTLS, else none)");
const QString kPlain = QStringLiteral("None (a relay on your own network)");
const QString kStartTls = QStringLiteral("STARTTLS");
const QString kTls = QStringLiteral("TLS from the start");
const QString kPasswordHint = QStringLiteral("kept in the system keyring");
const QString kPasswordKept = QStringLiteral("leave empty to keep the saved one");
const QString kNoneTrusted = QStringLiteral("none; only certificates the system trusts");
const QString kForget = QStringLiteral("&Forget");
const QString kByPassword = QStringLiteral("Password");
const QString kSignIn = QStringLiteral("Sign &in");
const QString kCancelSignIn = QStringLiteral("Cancel sign-&in");
const QString kSignOut = QStringLiteral("Sign &out");
const QString kSecretHint = QStringLiteral("only if the provider wants one; kept in the keyring");

} // namespace

MailServerDialog::MailServerDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QLatin1StringView(PrefsIds::mailServerDialog));
    setWindowTitle(kTitle);
    auto *form = new QFormLayout;
    m_security = new QComboBox(this);
    m_security->setObjectName(QLatin1StringView(PrefsIds::securityChoice));
    // The order is a contract: setValues and applyTo translate by index, with 0 for automatic, 1
    // for none, 2 for STARTTLS and 3 for TLS. A new entry must be added in all three places.
    m_security->addItems({kAutomatic, kPlain, kStartTls, kTls});
    form->addRow(QStringLiteral("&Security:"), m_security);
    m_userName = new QLineEdit(this);
    m_userName->setObjectName(QLatin1StringView(PrefsIds::userNameBox));
    form->addRow(QStringLiteral("&User name:"), m_userName);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QLatin1StringView(PrefsIds::passwordBox));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(kPasswordHint);
    form->addRow(QStringLiteral("&Password:"), m_password);
    m_trusted = new QLabel(this);
    m_trusted->setObjectName(QLatin1StringView(PrefsIds::trustedCertificateLabel));
    m_trusted->setWordWrap(true);
    m_trusted->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_forget = new QPushButton(kForget, this);
    m_forget->setObjectName(QLatin1StringView(PrefsIds::forgetCertificateButton));
    auto *trustRow = new QHBoxLayout;
    trustRow->addWidget(m_trusted, 1);
    trustRow->addWidget(m_forget);
    form->addRow(QStringLiteral("Trusted certificate:"), trustRow);

    m_signInKind = new QComboBox(this);
    m_signInKind->setObjectName(QLatin1StringView(PrefsIds::signInChoice));
    // The item data is the provider's id, and an empty one means the password. updateSignInKind
    // and applyTo read the data, not the position, so the providers may come in any order.
    m_signInKind->addItem(kByPassword, QString());
    for (const OAuthProvider &provider : OAuthProvider::known())
        m_signInKind->addItem(QStringLiteral("OAuth2: ") + provider.name, provider.id);
    // Row 1 puts the choice between the security and the user name, although it is created after
    // them.
    form->insertRow(1, QStringLiteral("Sign-in &kind:"), m_signInKind);
    auto line = [this, form](const char *id, const QString &label) {
        auto *box = new QLineEdit(this);
        box->setObjectName(QLatin1StringView(id));
        form->addRow(label, box);
        return box;
    };
    m_clientId = line(PrefsIds::clientIdBox, QStringLiteral("&Client ID:"));
    m_clientSecret = line(PrefsIds::clientSecretBox, QStringLiteral("Client s&ecret:"));
    m_clientSecret->setEchoMode(QLineEdit::Password);
    m_clientSecret->setPlaceholderText(kSecretHint);
    m_authorizeUrl = line(PrefsIds::authorizeUrlBox, QStringLiteral("Sign-in &address:"));
    m_tokenUrl = line(PrefsIds::tokenUrlBox, QStringLiteral("&Token address:"));
    m_scope = line(PrefsIds::scopeBox, QStringLiteral("S&cope:"));
    m_signInState = new QLabel(this);
    m_signInState->setObjectName(QLatin1StringView(PrefsIds::signInStateLabel));
    m_signInState->setWordWrap(true);
    m_signInState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_signIn = new QPushButton(kSignIn, this);
    m_signIn->setObjectName(QLatin1StringView(PrefsIds::signInButton));
    m_signOut = new QPushButton(kSignOut, this);
    m_signOut->setObjectName(QLatin1StringView(PrefsIds::signOutButton));
    auto *signInRow = new QHBoxLayout;
    signInRow->addWidget(m_signInState, 1);
    signInRow->addWidget(m_signIn);
    signInRow->addWidget(m_signOut);
    form->addRow(QStringLiteral("Signed in:"), signInRow);
    m_network = new QNetworkAccessManager(this);
    // Connected only now because adding the first item to an empty combo box already changes its
    // index, and the handler needs the boxes and buttons created in between. A change of kind ends
    // a running sign-in, which was started for the previous provider.
    connect(m_signInKind, &QComboBox::currentIndexChanged, this, [this] {
        if (m_flow)
            endSignIn(QStringLiteral("Sign-in cancelled."));
        updateSignInKind();
        showSignInState();
    });
    // One button serves both purposes: it starts a sign-in, or cancels the one under way.
    connect(m_signIn, &QPushButton::clicked, this, [this] {
        if (m_flow)
            endSignIn(QStringLiteral("Sign-in cancelled."));
        else
            signIn();
    });
    connect(m_signOut, &QPushButton::clicked, this, &MailServerDialog::signOut);
    updateSignInKind();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // textEdited fires for the user's typing only, so filling the field in setValues does not
    // count as typing. Deleting the text does count.
    connect(m_password, &QLineEdit::textEdited, this, [this] { m_passwordTyped = true; });
    // Only the dialog's copy is cleared here; applyTo then carries the empty certificate into the
    // settings.
    connect(m_forget, &QPushButton::clicked, this, [this] {
        m_trustedCertificate.clear();
        m_trusted->setText(kNoneTrusted);
        m_forget->setEnabled(false);
    });
    resize(520, sizeHint().height());
}

void MailServerDialog::setValues(const Settings &settings, const std::optional<QString> &password)
{
    int index = 0;
    if (settings.security) {
        switch (*settings.security) {
        case MailServer::Security::Plain:
            index = 1;
            break;
        case MailServer::Security::StartTls:
            index = 2;
            break;
        case MailServer::Security::Tls:
            index = 3;
            break;
        }
    }
    m_security->setCurrentIndex(index);
    m_userName->setText(settings.userName);
    m_password->setText(password.value_or(QString()));
    // A password handed in counts as typed, so typedPassword() gives it back even if the user
    // leaves the field alone.
    m_passwordTyped = password.has_value();
    m_password->setPlaceholderText(settings.userName.isEmpty() ? kPasswordHint : kPasswordKept);
    m_trustedCertificate = settings.trustedCertificate;
    m_trusted->setText(m_trustedCertificate.isEmpty() ? kNoneTrusted : m_trustedCertificate);
    m_forget->setEnabled(!m_trustedCertificate.isEmpty());
    // Must be stored before the kind is selected below, since that can fire the handler that calls
    // showSignInState, which starts from m_values.
    m_values = settings;
    const int kind = m_signInKind->findData(settings.oauth.provider);
    // findData returns -1 for an id that is not in the box, and the choice then falls back to the
    // first entry, the password.
    m_signInKind->setCurrentIndex(kind < 0 ? 0 : kind);
    m_clientId->setText(settings.oauth.clientId);
    m_clientSecret->clear();
    m_authorizeUrl->setText(settings.oauth.authorizeUrl);
    m_tokenUrl->setText(settings.oauth.tokenUrl);
    m_scope->setText(settings.oauth.scope);
    // Called explicitly because selecting the index that is already current fires no signal. It
    // also has to follow the setText calls above: for a known provider the settings hold no
    // addresses, and this puts the table's back into the boxes.
    updateSignInKind();
    showSignInState();
}

MailServerDialog::~MailServerDialog() = default;

void MailServerDialog::setSignIn(SettingsController *controller,
                                 std::function<bool(const QUrl &)> openUrl, int signInMs)
{
    m_controller = controller;
    // An empty function means the desktop's own way of opening an address. The bool result
    // matters, as signIn changes its message when it is false.
    m_openUrl = openUrl ? std::move(openUrl)
                        : [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    m_signInMs = signInMs;
    updateSignInKind();
    showSignInState();
}

void MailServerDialog::updateSignInKind()
{
    const QString provider = m_signInKind->currentData().toString();
    const bool oauth = !provider.isEmpty();
    const bool custom = provider == QLatin1String("custom");
    // By password, only the password box is open. With a known provider the client ID and secret
    // are open, and with a custom one the two addresses and the scope as well.
    m_password->setEnabled(!oauth);
    m_clientId->setEnabled(oauth);
    m_clientSecret->setEnabled(oauth);
    for (QLineEdit *box : {m_authorizeUrl, m_tokenUrl, m_scope})
        box->setEnabled(custom);
    // The ids in the box come from OAuthProvider::known(), and the lines below rely on byId
    // finding each of them. For a custom provider the texts are left alone, so switching to it
    // from a known one leaves that provider's values there to edit.
    if (oauth && !custom) {
        // What the table says, shown for the user to see; the settings keep only the id.
        const std::optional<OAuthProvider> known = OAuthProvider::byId(provider);
        m_authorizeUrl->setText(known->authorizeUrl.toString());
        m_tokenUrl->setText(known->tokenUrl.toString());
        m_scope->setText(known->scope);
    }
    // A long address is read from its start: the end is what setText leaves in view.
    for (QLineEdit *box : {m_authorizeUrl, m_tokenUrl, m_scope})
        box->setCursorPosition(0);
    // Sign in stays enabled during a sign-in because it is then the cancel button; Sign out has to
    // wait until the flow has ended.
    m_signIn->setEnabled(oauth && m_controller);
    m_signOut->setEnabled(oauth && m_controller && !m_flow);
}

void MailServerDialog::showSignInState()
{
    // While a sign-in runs, the label holds its progress or the address to open, which must not be
    // overwritten.
    if (m_flow)
        return;
    const Settings settings = applyTo(m_values);
    if (!settings.oauth.isSet()) {
        m_signInState->setText(QStringLiteral("not used: the password signs in"));
        return;
    }
    if (!m_controller) {
        m_signInState->setText(QStringLiteral("not available here"));
        return;
    }
    if (settings.userName.isEmpty()) {
        m_signInState->setText(QStringLiteral("enter the user name (the account's mail address)"));
        return;
    }
    QPointer<MailServerDialog> self(this);
    m_controller->isSignedIn(settings, [self, settings](const Outcome<bool> &kept) {
        // A sign-in may have begun between the request and this answer, so m_flow is tested again.
        if (!self || self->m_flow)
            return;
        // Two results are told apart here: kept itself says whether the keyring could be read, and
        // operator-> reaches the bool inside it, which says whether a sign-in is stored. A plain
        // test of kept would report "as" the user even when the stored answer is false.
        self->m_signInState->setText(
            !kept                ? QStringLiteral("the keyring could not be read: ") + kept.reason()
            : *kept.operator->() ? QStringLiteral("as ") + settings.userName
                                 : QStringLiteral("no"));
    });
}

void MailServerDialog::signIn()
{
    // Settings and secret are captured once and used to the end, so edits made while the browser
    // is open cannot store the tokens under another user or provider.
    const Settings settings = applyTo(m_values);
    if (!m_controller || !settings.oauth.isSet())
        return;
    const QString secret = m_clientSecret->text();
    QPointer<MailServerDialog> self(this);
    m_controller->oauthClient(
        settings, secret, [self, settings, secret](const Outcome<OAuthClient> &client) {
            if (!self)
                return;
            if (!client) {
                self->m_signInState->setText(QStringLiteral("Cannot sign in: ") + client.reason());
                return;
            }
            self->m_flow = new OAuthSignIn(client.value(), *self->m_network, self);
            self->m_flow->setTimeouts(self->m_signInMs, 10000, 30000);
            const std::optional<QUrl> address = self->m_flow->start(0, settings.userName);
            if (!address) {
                // The reason is copied first, because endSignIn drops the flow and sets m_flow to
                // null.
                const QString why = self->m_flow->startFailure();
                self->endSignIn(QStringLiteral("Cannot sign in: ") + why);
                return;
            }
            connect(self->m_flow, &OAuthSignIn::finished, self,
                    [self, settings, secret](const OAuthResult &result) {
                        if (!self)
                            return;
                        if (!result.ok()) {
                            self->endSignIn(QStringLiteral("Not signed in: ") + result.reason);
                            return;
                        }
                        // The flow is ended before the tokens are stored, so the button offers a
                        // new sign-in again while the keyring works. The answer to keepSignIn then
                        // writes the final text: "as" and the user name, followed by a notice in
                        // brackets if the sign-in lasts for this session only.
                        self->endSignIn(QStringLiteral("keeping the sign-in..."));
                        self->m_controller->keepSignIn(
                            settings, *result.tokens, secret,
                            [self, settings](const Outcome<SecretStore::Saved> &kept) {
                                if (!self)
                                    return;
                                if (!kept)
                                    self->m_signInState->setText(
                                        QStringLiteral("Signed in, but the sign-in could not be "
                                                       "kept: ")
                                        + kept.reason());
                                else if (kept->keptForSessionOnly())
                                    self->m_signInState->setText(
                                        QStringLiteral("as ") + settings.userName
                                        + QStringLiteral(" (") + kept->sessionOnlyNotice + u')');
                                else
                                    self->m_signInState->setText(QStringLiteral("as ")
                                                                 + settings.userName);
                            });
                    });
            self->m_signIn->setText(kCancelSignIn);
            self->m_signOut->setEnabled(false);
            // The address is shown even before the browser is tried, in a label whose text can be
            // selected, and fully encoded so that it survives being copied.
            self->m_signInState->setText(
                QStringLiteral("waiting for the browser; if none opened, open this address: ")
                + address->toString(QUrl::FullyEncoded));
            // The browser comes last, once finished is connected and the button can cancel, so
            // that no result arrives unheard.
            if (!self->m_openUrl(*address))
                self->m_signInState->setText(
                    QStringLiteral("no browser could be opened; open this address: ")
                    + address->toString(QUrl::FullyEncoded));
        });
}

void MailServerDialog::endSignIn(const QString &state)
{
    if (m_flow) {
        m_flow->cancel();
        // Deleted later rather than at once because this can run inside the flow's own finished
        // signal. m_flow must be null before updateSignInKind below, which enables Sign out only
        // when no flow is set.
        m_flow->deleteLater();
        m_flow = nullptr;
    }
    m_signIn->setText(kSignIn);
    m_signInState->setText(state);
    updateSignInKind();
}

void MailServerDialog::signOut()
{
    const Settings settings = applyTo(m_values);
    // Does nothing unless there is a controller, a provider and a user name. The fields keep their
    // contents after signing out; only the state label changes.
    if (!m_controller || !settings.oauth.isSet() || settings.userName.isEmpty())
        return;
    QPointer<MailServerDialog> self(this);
    m_controller->signOut(settings, [self](const Outcome<void> &removed) {
        if (self)
            self->m_signInState->setText(removed ? QStringLiteral("no (signed out)")
                                                 : QStringLiteral("Could not sign out: ")
                                                       + removed.reason());
    });
}

Settings MailServerDialog::applyTo(Settings settings) const
{
    // Works on its own copy: whatever the dialog has no field for passes through unchanged. The
    // password is not part of the result and is fetched with typedPassword().
    switch (m_security->currentIndex()) {
    case 1:
        settings.security = MailServer::Security::Plain;
        break;
    case 2:
        settings.security = MailServer::Security::StartTls;
        break;
    case 3:
        settings.security = MailServer::Security::Tls;
        break;
    default:
        // No value stands for the automatic choice, which setValues shows as index 0.
        settings.security.reset();
        break;
    }
    settings.userName = m_userName->text().trimmed();
    settings.trustedCertificate = m_trustedCertificate;
    const QString provider = m_signInKind->currentData().toString();
    // Emptied first, so that going from a custom provider to a known one or to the password leaves
    // no old addresses or client ID behind.
    settings.oauth = {};
    if (!provider.isEmpty()) {
        settings.oauth.provider = provider;
        settings.oauth.clientId = m_clientId->text().trimmed();
        if (provider == QLatin1String("custom")) {
            settings.oauth.authorizeUrl = m_authorizeUrl->text().trimmed();
            settings.oauth.tokenUrl = m_tokenUrl->text().trimmed();
            // simplified() also shrinks runs of white space inside the text, so "a   b" becomes "a
            // b"; the addresses are only trimmed at their ends.
            settings.oauth.scope = m_scope->text().simplified();
        }
    }
    return settings;
}

std::optional<QString> MailServerDialog::typedPassword() const
{
    // Nothing means that the field was not touched. A password typed and then deleted comes back
    // as an empty string instead, so the caller can tell the two apart.
    if (!m_passwordTyped)
        return std::nullopt;
    return m_password->text();
}
