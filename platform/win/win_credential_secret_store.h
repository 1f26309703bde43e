#pragma once

#include "platform/secret_store.h"

#include <QObject>
#include <QString>

// The Windows Credential Manager: each password is a generic credential of the user's, named
// "brindlecap:" followed by the account, its secret the password in UTF-16 as Windows' own
// tools keep generic passwords. It persists on this computer (the user's local credential
// set), not in a roaming profile: the password belongs to the mail server this copy uses.
//
// The credential calls are local and return at once; their answers are still posted to the
// event loop, so that callers meet the same order of events as with any other keyring.
class WinCredentialSecretStore final : public SecretStore
{
public:
    static constexpr const char *targetPrefix = "brindlecap:";

    // The credential's name for an account.
    static QString targetName(const QString &account);

    void readPassword(const QString &account, ReadDone done) override;
    void writePassword(const QString &account, const QString &password, WriteDone done) override;
    void removePassword(const QString &account, RemoveDone done) override;

private:
    // Answers go through it: a store that is gone answers nothing.
    QObject m_context;
};
