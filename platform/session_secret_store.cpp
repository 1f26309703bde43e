/*
 * Passes password calls to the keyring one at a time and holds in memory what it refuses. Each
 * public method wraps its work in a closure and queues it; State runs the front one, and the
 * callback that delivers the answer calls finished, which starts the next. A callback that skipped
 * finished while the store still exists would stall the queue for good. The callbacks hold State
 * only weakly, so an answer that arrives after the store is destroyed does nothing.
 */
#include "platform/session_secret_store.h"

#include <QHash>
#include <QMetaObject>

#include <deque>
#include <utility>

struct SessionSecretStore::State
{
    // Passwords the keyring did not take, by account.
    QHash<QString, QString> kept;
    // Calls waiting for the one under way.
    std::deque<std::function<void()>> waiting;
    // Stays true until done has returned, so a call that done makes joins the queue instead of
    // starting inside it.
    bool busy = false;

    // Ends the call under way and starts the next one.
    static void finished(const std::shared_ptr<State> &state)
    {
        state->busy = false;
        startNext(state);
    }
    static void startNext(const std::shared_ptr<State> &state)
    {
        if (state->busy || state->waiting.empty())
            return;
        state->busy = true;
        // Moved out before it runs, so the closure survives even if the queue is cleared
        // meanwhile.
        std::function<void()> call = std::move(state->waiting.front());
        state->waiting.pop_front();
        call();
    }
};

SessionSecretStore::SessionSecretStore(SecretStore &keyring)
    : m_keyring(keyring), m_state(std::make_shared<State>())
{
}

SessionSecretStore::~SessionSecretStore()
{
    // An answer being given right now, whose done destroyed this store, still holds the
    // state: it must find nothing more to start.
    m_state->waiting.clear();
}

QString SessionSecretStore::sessionOnlyNotice(const QString &reason)
{
    return QStringLiteral("The password could not be saved in the system keyring: %1. "
                          "Brindlecap keeps it only until it ends.")
        .arg(reason);
}

void SessionSecretStore::enqueue(std::function<void()> call)
{
    m_state->waiting.push_back(std::move(call));
    State::startNext(m_state);
}

void SessionSecretStore::readPassword(const QString &account, ReadDone done)
{
    std::weak_ptr<State> weak = m_state;
    enqueue([this, weak, account, done = std::move(done)] {
        // Not null here: whoever runs startNext holds the state, through m_state or an answer's
        // own lock.
        const std::shared_ptr<State> state = weak.lock();
        const auto kept = state->kept.constFind(account);
        if (kept != state->kept.cend()) {
            // busy stays set until this posted answer has run, so later calls still wait behind
            // it.
            QMetaObject::invokeMethod(
                &m_context,
                [weak, done, password = *kept] {
                    const std::shared_ptr<State> alive = weak.lock();
                    if (!alive)
                        return;
                    done(Outcome<std::optional<QString>>::success(password));
                    State::finished(alive);
                },
                Qt::QueuedConnection);
            return;
        }
        m_keyring.readPassword(account, [weak, done](Outcome<std::optional<QString>> result) {
            const std::shared_ptr<State> alive = weak.lock();
            if (!alive)
                return;
            done(std::move(result));
            State::finished(alive);
        });
    });
}

void SessionSecretStore::writePassword(const QString &account, const QString &password,
                                       WriteDone done)
{
    std::weak_ptr<State> weak = m_state;
    enqueue([this, weak, account, password, done = std::move(done)] {
        m_keyring.writePassword(
            account, password, [weak, account, password, done](Outcome<Saved> result) {
                const std::shared_ptr<State> state = weak.lock();
                if (!state)
                    return;
                if (result.ok()) {
                    // A password kept from an earlier refused write would otherwise go on
                    // answering reads in place of this one.
                    state->kept.remove(account);
                    done(std::move(result));
                } else {
                    // A refusal becomes a success carrying a notice, so callers tell it apart by
                    // keptForSessionOnly, not by ok.
                    state->kept.insert(account, password);
                    done(Outcome<Saved>::success(
                        Saved{sessionOnlyNotice(result.reason()), result.reason()}));
                }
                State::finished(state);
            });
    });
}

void SessionSecretStore::removePassword(const QString &account, RemoveDone done)
{
    std::weak_ptr<State> weak = m_state;
    enqueue([this, weak, account, done = std::move(done)] {
        // Forgotten at its turn, not when requested: an earlier write still waiting could
        // otherwise put the password back after the removal.
        weak.lock()->kept.remove(account);
        m_keyring.removePassword(account, [weak, done](Outcome<void> result) {
            const std::shared_ptr<State> state = weak.lock();
            if (!state)
                return;
            done(std::move(result));
            State::finished(state);
        });
    });
}
