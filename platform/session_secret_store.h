#pragma once

#include "platform/secret_store.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The keyring, with memory behind it. When the keyring does not take a password, the password
// is kept here until the program ends, and the write says so (Saved::sessionOnlyNotice), so
// that a user without a working keyring can still send mail in this session.
//
// A password kept here is the one the user gave last, so it answers reads of its account without
// asking the keyring; a later write the keyring takes, or a removal, forgets it. A removal the
// keyring fails still forgets it and reports the keyring's reason: the keyring may hold an older
// password, and a stale one must not be read back as if it were gone.
//
// Calls run one after another, each once the one before it is answered, so that a read made
// after a write sees what the write left, wherever that was kept.
class SessionSecretStore final : public SecretStore
{
public:
    // keyring must outlive this store.
    explicit SessionSecretStore(SecretStore &keyring);
    ~SessionSecretStore() override;

    void readPassword(const QString &account, ReadDone done) override;
    void writePassword(const QString &account, const QString &password, WriteDone done) override;
    void removePassword(const QString &account, RemoveDone done) override;

    // What a write the keyring refused for reason answers, for the user to read.
    static QString sessionOnlyNotice(const QString &reason);

private:
    struct State;
    void enqueue(std::function<void()> call);

    SecretStore &m_keyring;
    // The keyring's callbacks hold it weakly, and find it gone with this store.
    std::shared_ptr<State> m_state;
    // Answers known at once are posted through it, so that they too come after the call.
    QObject m_context;
};
