#pragma once

#include "remote/http_fetcher.h"
#include "remote/remote_cache.h"
#include "remote/remote_calendar.h"

#include <QDateTime>
#include <QString>

#include <optional>

class Clock;

// A calendar published as one .ics at an http(s):// or webcal:// address. webcal:// is read
// over https, and over plain http only when https could not connect at all (then without
// sign-in). Each read asks only for a change (If-None-Match, If-Modified-Since), accepts an
// answer only when it is a calendar, keeps to the feed's own least interval between reads
// (REFRESH-INTERVAL or X-PUBLISHED-TTL, at most a week) and backs off when the server says it
// is busy (429, 503: its Retry-After, else 1, 2, 5, 10 then 30 minutes until it answers).
// Its last good calendar is kept in a RemoteCache, read back when it is made.
class Subscription final : public RemoteCalendar
{
    Q_OBJECT
public:
    struct Source
    {
        QString address; // as the user wrote it
        QString userName;
        QString password; // from the keyring; never written anywhere by this class
        QString trustedCertificate;
    };

    // fetcher and clock outlive it.
    Subscription(Source source, HttpFetcher &fetcher, const QString &stateFolder,
                 const Clock &clock, QObject *parent = nullptr);

    QString name() const override { return m_source.address; }
    const Snapshot &snapshot() const override { return m_data.snapshot; }
    State state() const override { return m_state; }
    void refresh(bool forced) override;

    // What the feed asked for as the least time between reads; none when it said nothing.
    std::optional<qint64> leastIntervalSecs() const;
    // No read before this (the server's Retry-After or the backoff); invalid when none is due.
    const QDateTime &notBefore() const { return m_notBefore; }
    // Why the saved copy could not be read or written, the last time it was tried; empty when
    // it could.
    const QString &cacheProblem() const { return m_cache.problem(); }

private:
    void fetch(const QUrl &url, bool withSignIn);
    void answered(const HttpFetcher::Result &result);
    void accept(const HttpResponse &response);
    void fail(const QString &reason, const QString &certificate = QString());
    void done();
    void emitLater();

    Source m_source;
    HttpFetcher &m_fetcher;
    const Clock &m_clock;
    RemoteCopy m_cache;
    RemoteCache::Data m_data;
    State m_state;
    QDateTime m_notBefore;
    bool m_notBeforeFromServer = false;
    int m_backoffStep = 0;
    bool m_busy = false;
    bool m_webcal = false;
    bool m_triedHttp = false;
};
