#pragma once

#include "remote/remote_calendar.h"

#include <QMetaObject>

// A calendar on a server that answers as the test says: refresh() only counts until answer()
// (or, with answerAtOnce, the event loop) ends the refresh with what give() or fail() set.
class FakeRemoteCalendar final : public RemoteCalendar
{
public:
    explicit FakeRemoteCalendar(QString name, QObject *parent = nullptr)
        : RemoteCalendar(parent), m_name(std::move(name))
    {
    }

    QString name() const override { return m_name; }
    const Snapshot &snapshot() const override { return m_snapshot; }
    State state() const override { return m_state; }
    void refresh(bool forced) override
    {
        ++refreshes;
        lastForced = forced;
        if (answerAtOnce)
            QMetaObject::invokeMethod(this, &FakeRemoteCalendar::answer, Qt::QueuedConnection);
    }

    // What the next answer brings: new texts, a new generation.
    void give(QList<QByteArray> texts)
    {
        m_snapshot.texts = std::move(texts);
        ++m_snapshot.generation;
        m_snapshot.readAt = QDateTime::currentDateTime();
        m_state = {};
        m_state.kind = State::Kind::Read;
    }
    // Texts changed under the same generation: what a reader that trusts the generation
    // never sees.
    void replaceTextsKeepingGeneration(QList<QByteArray> texts)
    {
        m_snapshot.texts = std::move(texts);
    }
    // The next answer fails; the snapshot stays.
    void fail(const QString &reason)
    {
        m_state = {};
        m_state.kind = State::Kind::Failing;
        m_state.failure = reason;
    }
    void answer() { emit refreshed(); }

    bool answerAtOnce = false;
    int refreshes = 0;
    bool lastForced = false;

private:
    QString m_name;
    Snapshot m_snapshot;
    State m_state;
};
