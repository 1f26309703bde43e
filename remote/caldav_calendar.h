#pragma once

#include "remote/caldav_account.h"
#include "remote/caldav_xml.h"
#include "remote/http_fetcher.h"
#include "remote/remote_cache.h"
#include "remote/remote_calendar.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>

class Clock;

// One calendar collection on a CalDAV server; each calendar object is one text of the
// snapshot. The first read asks for the events and tasks that can still give an alarm (a
// time range from well before now, with no end) and for every repeating event, whose time
// ranges several servers get wrong; the reader does the expansion. Later refreshes cost one
// PROPFIND when nothing changed, and otherwise fetch only what changed: through the
// collection's sync-token (sync-collection, then calendar-multiget), or, where the server
// has none, the members' ETags. The snapshot and what the next refresh needs are kept in a
// RemoteCache and read back when it is made; a failed refresh keeps the last good snapshot.
class CalDavCalendar final : public RemoteCalendar
{
    Q_OBJECT
public:
    struct Source
    {
        QString address; // the collection's, as the settings keep it
        CalDavAccount account;
    };

    // How far back the first read reaches: the largest alarm offset to expect before an
    // event, so that an alarm due now for an event a month ahead of its alarm is not missed.
    static constexpr qint64 kLookBackDays = 31;

    // fetcher and clock outlive it.
    CalDavCalendar(Source source, HttpFetcher &fetcher, const QString &stateFolder,
                   const Clock &clock, QObject *parent = nullptr);

    QString name() const override { return m_source.address; }
    const Snapshot &snapshot() const override { return m_data.snapshot; }
    State state() const override { return m_state; }
    void refresh(bool forced) override;

    // Why the saved copy could not be read or written, the last time it was tried; empty when
    // it could.
    const QString &cacheProblem() const { return m_cache.problem(); }
    // How many exchanges the last finished refresh took.
    int exchangesOfLastRefresh() const { return m_lastExchanges; }

private:
    struct Object
    {
        QByteArray etag;
        QByteArray text;
    };
    using Objects = QMap<QString, Object>; // by the href's encoded form
    using Next = std::function<void(const HttpResponse &)>;

    void send(const QByteArray &verb, const QUrl &url, const QByteArray &depth,
              const QByteArray &body, Next next);
    std::optional<caldav::Multistatus> read(const HttpResponse &response);
    bool wanted(const HttpResponse &response, const char *what);

    void checkCollection();
    void fullRead();
    void query(QList<caldav::QueryFilter> filters);
    void sync(const QString &token);
    void listEtags();
    void multiget(QList<QUrl> hrefs);
    void finishChanges();

    void succeed(const Objects &objects, bool changed);
    void fail(const QString &reason, const QString &certificate = QString());
    void done();
    Objects objects() const;

    Source m_source;
    QUrl m_url;
    HttpFetcher &m_fetcher;
    const Clock &m_clock;
    RemoteCopy m_cache;
    RemoteCache::Data m_data;
    State m_state;
    bool m_busy = false;
    int m_exchanges = 0;
    int m_lastExchanges = 0;
    QDateTime m_notBefore;

    // The refresh under way.
    QString m_newToken;
    QByteArray m_newCtag;
    Objects m_working;
    bool m_changed = false;
    bool m_everything = false;
    QList<QUrl> m_toFetch;
};
