#pragma once

#include "platform/secret_store.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

// A keyring in memory. A call takes effect when it is made; its answer is posted to the event
// loop, as the keyring's would be, or, with holdAnswers set, waits for releaseAnswers(). With
// failReason set, every call fails with it and changes nothing, as when no keyring works;
// writeFailReason fails the writes alone.
class FakeSecretStore final : public SecretStore
{
public:
    void readPassword(const QString &account, ReadDone done) override
    {
        ++reads;
        if (!failReason.isEmpty()) {
            answer([done, reason = failReason] {
                done(Outcome<std::optional<QString>>::failure(reason));
            });
            return;
        }
        const auto found = passwords.constFind(account);
        std::optional<QString> value;
        if (found != passwords.cend())
            value = *found;
        answer([done, value] { done(Outcome<std::optional<QString>>::success(value)); });
    }

    void writePassword(const QString &account, const QString &password, WriteDone done) override
    {
        ++writes;
        const QString &refusal = failReason.isEmpty() ? writeFailReason : failReason;
        if (!refusal.isEmpty()) {
            answer([done, reason = refusal] { done(Outcome<Saved>::failure(reason)); });
            return;
        }
        passwords.insert(account, password);
        answer([done] { done(Outcome<Saved>::success(Saved{})); });
    }

    void removePassword(const QString &account, RemoveDone done) override
    {
        ++removes;
        if (!failReason.isEmpty()) {
            answer([done, reason = failReason] { done(Outcome<void>::failure(reason)); });
            return;
        }
        passwords.remove(account);
        answer([done] { done(Outcome<void>::success()); });
    }

    // Gives the held answers, oldest first.
    void releaseAnswers()
    {
        while (!m_held.empty()) {
            std::function<void()> next = std::move(m_held.front());
            m_held.pop_front();
            next();
        }
    }
    qsizetype heldAnswers() const { return qsizetype(m_held.size()); }

    // What the keyring holds, by account.
    QHash<QString, QString> passwords;
    QString failReason;
    // Only writes fail with it, as with a keyring that reads but takes nothing new.
    QString writeFailReason;
    bool holdAnswers = false;
    int reads = 0;
    int writes = 0;
    int removes = 0;

private:
    void answer(std::function<void()> reply)
    {
        if (holdAnswers)
            m_held.push_back(std::move(reply));
        else
            QMetaObject::invokeMethod(&m_context, std::move(reply), Qt::QueuedConnection);
    }

    std::deque<std::function<void()>> m_held;
    QObject m_context;
};
