#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <atomic>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// One time zone's rules: how far its wall clock stands from UTC at each moment. Moments and
// readings are seconds as in civil_time.h.
class TimeZoneRules
{
public:
    TimeZoneRules();
    virtual ~TimeZoneRules();
    TimeZoneRules(const TimeZoneRules &) = delete;
    TimeZoneRules &operator=(const TimeZoneRules &) = delete;

    // The zone's offset from UTC, in seconds, at the UTC moment. Looked up once a week of
    // moments (a day or an hour around a change) and remembered, since a load asks for the
    // same few weeks again and again.
    int offsetAtUtc(qint64 utc) const;

    qint64 toWall(qint64 utc) const;
    // The moment at which the zone's wall clock reads wall. A reading the clock shows twice
    // (when it is set back) is its first moment; one it skips (when it is set forward) is read
    // with the offset from before the change, as RFC 5545 has it.
    qint64 toUtc(qint64 wall) const;

protected:
    // The offset as the rules give it, uncached.
    virtual int computeOffsetAtUtc(qint64 utc) const = 0;
    // For rules that change under the cache: a zone defined anew, the system's zone moved.
    void clearCache();

private:
    // Entries for weeks, days and hours, so many of each. Each packs its span and its offset
    // into one word, so that threads sharing local() never read one entry's span with
    // another's offset.
    static constexpr size_t kCacheSize = 1024;
    mutable std::unique_ptr<std::atomic<quint64>[]> m_cache;
    // Entries of another generation are stale: clearing the cache is one store.
    std::atomic<quint32> m_generation{1};
};

// The zones a calendar's times may name: the system's local time, UTC, the definitions the
// file carries (VTIMEZONE), and the system's time-zone database.
class TimeZones
{
public:
    TimeZones();
    ~TimeZones();
    TimeZones(const TimeZones &) = delete;
    TimeZones &operator=(const TimeZones &) = delete;

    // The system's local time as it stood when the latest TimeZones was made: a new one (a new
    // load) picks up a change of the system's zone.
    static const TimeZoneRules &local();
    // Makes local() follow a change of the system's zone; a new TimeZones does it too.
    static void refreshLocal();
    static const TimeZoneRules &utc();

    // A VTIMEZONE component of the file, from its BEGIN line to its END line, lines unfolded
    // or not, CR LF or LF. False (and nothing added) when it cannot be read as one or has no
    // TZID. A later definition of the same TZID replaces an earlier one.
    bool addDefinition(QByteArrayView vtimezone);

    // The zone a TZID parameter names, tried in this order: a definition of the file, an IANA
    // name ("Europe/Berlin"), a Windows name ("W. Europe Standard Time"), an IANA name after a
    // producer's prefix ("/freeassociation.sourceforge.net/Europe/Berlin"). Null when none
    // fits; the caller then reads the time as local time. Answers are remembered per TZID;
    // a zone stays valid (a later definition of its TZID changes it in place) as long as this
    // object lives. Not for use from several threads at once.
    const TimeZoneRules *find(QStringView tzid) const;

    // Names of the time-zone database that the system may lack, each with a name of the same
    // zone that it has instead: Qt on Windows knows zones by the names of the Unicode CLDR's
    // table of Windows zones, which keeps older names ("Asia/Calcutta" for "Asia/Kolkata") and
    // leaves out the database's links ("US/Eastern"). find() takes a name from here only where
    // the system has no zone of that name. Sorted by name.
    struct Alias
    {
        std::string_view name;
        std::string_view sameZone;
    };
    static std::span<const Alias> aliases();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
