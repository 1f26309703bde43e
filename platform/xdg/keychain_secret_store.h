#pragma once

#include "platform/secret_store.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace QKeychain {
class Job;
}

// The system keyring through QtKeychain: the Secret Service on Linux (through libsecret, which
// QtKeychain loads when it runs), the credential store on Windows. Passwords are kept under the
// service "brindlecap", the account being the key; nothing is ever written to a plain-text file
// in the keyring's place. A keyring that does not answer within the time limit fails the call;
// its late answer is ignored.
class KeychainSecretStore final : public SecretStore
{
public:
    static constexpr const char *serviceName = "brindlecap";
    // Long enough for the user to answer the keyring's own unlock prompt.
    static constexpr std::chrono::milliseconds defaultAnswerLimit = std::chrono::minutes(2);

    explicit KeychainSecretStore(std::chrono::milliseconds answerLimit = defaultAnswerLimit);
    ~KeychainSecretStore() override;

    void readPassword(const QString &account, ReadDone done) override;
    void writePassword(const QString &account, const QString &password, WriteDone done) override;
    void removePassword(const QString &account, RemoveDone done) override;

private:
    // Starts job and calls finished with it when it ends, or timedOut with the reason when the
    // time limit comes first.
    void run(QKeychain::Job *job, std::function<void(QKeychain::Job &)> finished,
             std::function<void(const QString &)> timedOut);

    std::chrono::milliseconds m_answerLimit;
    // The jobs' answers and the time limits are connected through it, so that neither reaches
    // a store that is gone. The jobs themselves are not its children: QtKeychain's callbacks
    // still point at a job while the keyring works on it, so a job ends and deletes itself.
    QObject m_context;
};
