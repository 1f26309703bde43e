#include "platform/win/win_credential_secret_store.h"

#include <QMetaObject>

#include <windows.h>

#include <utility>
#include <wincred.h>

namespace {

// Passwords are kept in UTF-16, two bytes a character. Windows 7 and later keep 5 * 512 bytes
// of secret; mingw-w64's header still has the 512 of older systems.
constexpr DWORD kMaxSecretBytes = 5 * 512;
constexpr DWORD kMaxPasswordChars = kMaxSecretBytes / sizeof(wchar_t);

LPCWSTR wide(const QString &text) { return reinterpret_cast<LPCWSTR>(text.utf16()); }

// The system's words for a failure, in English where the system has them, as all the
// program's messages are, with the number: "Access is denied, error 5".
QString systemText(DWORD status)
{
    constexpr DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    wchar_t buffer[512];
    DWORD length =
        FormatMessageW(flags, nullptr, status, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer,
                       sizeof buffer / sizeof buffer[0], nullptr);
    if (length == 0)
        length = FormatMessageW(flags, nullptr, status, 0, buffer, sizeof buffer / sizeof buffer[0],
                                nullptr);
    QString text = QString::fromWCharArray(buffer, static_cast<qsizetype>(length)).trimmed();
    // The sentence goes inside one of ours.
    while (text.endsWith(u'.'))
        text.chop(1);
    const QString number = QStringLiteral("error %1").arg(status);
    return text.isEmpty() ? number : text + QStringLiteral(", ") + number;
}

QString failure(const QString &what, DWORD status)
{
    return what + QStringLiteral(" (") + systemText(status) + u')';
}

// Where the user's credentials may be kept: on this computer when the system allows it.
// Zero when the logon keeps no credentials beyond itself, or none at all.
DWORD localPersistence()
{
    DWORD maximum[CRED_TYPE_MAXIMUM] = {};
    if (!CredGetSessionTypes(CRED_TYPE_MAXIMUM, maximum))
        return 0;
    return maximum[CRED_TYPE_GENERIC] >= CRED_PERSIST_LOCAL_MACHINE ? CRED_PERSIST_LOCAL_MACHINE
                                                                    : 0;
}

} // namespace

QString WinCredentialSecretStore::targetName(const QString &account)
{
    return QLatin1StringView(targetPrefix) + account;
}

void WinCredentialSecretStore::readPassword(const QString &account, ReadDone done)
{
    Outcome<std::optional<QString>> result = Outcome<std::optional<QString>>::success(std::nullopt);
    PCREDENTIALW credential = nullptr;
    if (CredReadW(wide(targetName(account)), CRED_TYPE_GENERIC, 0, &credential)) {
        const auto *chars = reinterpret_cast<const char16_t *>(credential->CredentialBlob);
        result = Outcome<std::optional<QString>>::success(
            QString::fromUtf16(chars, credential->CredentialBlobSize / 2));
        // The system's copy of the password does not outlive the call.
        SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
        CredFree(credential);
    } else if (const DWORD status = GetLastError(); status != ERROR_NOT_FOUND) {
        result = Outcome<std::optional<QString>>::failure(
            failure(QStringLiteral("The Windows Credential Manager could not be read"), status));
    }
    QMetaObject::invokeMethod(
        &m_context, [done = std::move(done), result = std::move(result)] { done(result); },
        Qt::QueuedConnection);
}

void WinCredentialSecretStore::writePassword(const QString &account, const QString &password,
                                             WriteDone done)
{
    Outcome<Saved> result = Outcome<Saved>::success(Saved{});
    const DWORD persistence = localPersistence();
    if (static_cast<DWORD>(password.size()) > kMaxPasswordChars) {
        result = Outcome<Saved>::failure(
            QStringLiteral("The password is too long for the Windows Credential Manager, which "
                           "keeps at most %1 characters")
                .arg(kMaxPasswordChars));
    } else if (persistence == 0) {
        result = Outcome<Saved>::failure(
            QStringLiteral("The Windows Credential Manager keeps no passwords for this logon"));
    } else {
        const QString target = targetName(account);
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = const_cast<LPWSTR>(wide(target));
        // Shown in the Credential Manager's list; a name longer than it takes is left out.
        if (account.size() <= CRED_MAX_USERNAME_LENGTH)
            credential.UserName = const_cast<LPWSTR>(wide(account));
        const QString comment = QStringLiteral("Brindlecap's password for its mail server");
        credential.Comment = const_cast<LPWSTR>(wide(comment));
        credential.CredentialBlobSize = static_cast<DWORD>(password.size() * 2);
        credential.CredentialBlob =
            reinterpret_cast<LPBYTE>(const_cast<ushort *>(password.utf16()));
        credential.Persist = persistence;
        if (!CredWriteW(&credential, 0))
            result = Outcome<Saved>::failure(
                failure(QStringLiteral("The Windows Credential Manager did not take the password"),
                        GetLastError()));
    }
    QMetaObject::invokeMethod(
        &m_context, [done = std::move(done), result = std::move(result)] { done(result); },
        Qt::QueuedConnection);
}

void WinCredentialSecretStore::removePassword(const QString &account, RemoveDone done)
{
    Outcome<void> result = Outcome<void>::success();
    if (!CredDeleteW(wide(targetName(account)), CRED_TYPE_GENERIC, 0)) {
        // Nothing to remove is what removing was for.
        if (const DWORD status = GetLastError(); status != ERROR_NOT_FOUND)
            result = Outcome<void>::failure(failure(
                QStringLiteral("The Windows Credential Manager could not remove the password"),
                status));
    }
    QMetaObject::invokeMethod(
        &m_context, [done = std::move(done), result = std::move(result)] { done(result); },
        Qt::QueuedConnection);
}
