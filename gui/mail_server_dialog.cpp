#include "gui/mail_server_dialog.h"

#include "gui/prefs_ids.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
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

} // namespace

MailServerDialog::MailServerDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QLatin1StringView(PrefsIds::mailServerDialog));
    setWindowTitle(kTitle);
    auto *form = new QFormLayout;
    m_security = new QComboBox(this);
    m_security->setObjectName(QLatin1StringView(PrefsIds::securityChoice));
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

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_password, &QLineEdit::textEdited, this, [this] { m_passwordTyped = true; });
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
    m_passwordTyped = password.has_value();
    m_password->setPlaceholderText(settings.userName.isEmpty() ? kPasswordHint : kPasswordKept);
    m_trustedCertificate = settings.trustedCertificate;
    m_trusted->setText(m_trustedCertificate.isEmpty() ? kNoneTrusted : m_trustedCertificate);
    m_forget->setEnabled(!m_trustedCertificate.isEmpty());
}

Settings MailServerDialog::applyTo(Settings settings) const
{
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
        settings.security.reset();
        break;
    }
    settings.userName = m_userName->text().trimmed();
    settings.trustedCertificate = m_trustedCertificate;
    return settings;
}

std::optional<QString> MailServerDialog::typedPassword() const
{
    if (!m_passwordTyped)
        return std::nullopt;
    return m_password->text();
}
