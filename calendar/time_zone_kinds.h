#pragma once

#include "calendar/time_zone_rules.h"

#include <QByteArrayView>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <utility>

// The four kinds of zone rules, by where the offsets come from: none (UTC), the system's
// local time, a zone of the system's time-zone database (QTimeZone), and a VTIMEZONE the file
// carries (libical). Apart from TimeZones, which only chooses among them by name, so that
// libical is used here alone.

typedef struct _icaltimezone icaltimezone; // as libical declares it

class UtcRules final : public TimeZoneRules
{
protected:
    int computeOffsetAtUtc(qint64) const override { return 0; }
};

class LocalRules final : public TimeZoneRules
{
public:
    void refresh() { clearCache(); }

protected:
    int computeOffsetAtUtc(qint64 utc) const override;
};

// The one local time of the process.
LocalRules &localRules();

class DatabaseRules final : public TimeZoneRules
{
public:
    explicit DatabaseRules(const QTimeZone &zone) : m_zone(zone) {}

protected:
    int computeOffsetAtUtc(qint64 utc) const override;

private:
    QTimeZone m_zone;
};

class DefinedRules final : public TimeZoneRules
{
public:
    // A zone libical read, which every DefinedRules of the same definition shares.
    using Zone = std::shared_ptr<icaltimezone>;

    // A VTIMEZONE component, from its BEGIN line to its END line, read by libical, and its
    // TZID in *tzid. Null (and *tzid untouched) when it cannot be read as one, has no TZID, or
    // has no observance libical can use in reasonable time. A definition read before on this
    // thread, word for word, gives the same zone again, its changes worked out already.
    static Zone read(QByteArrayView vtimezone, QString *tzid);

    explicit DefinedRules(Zone zone) : m_zone(std::move(zone)) {}

    // A later definition of the same TZID, taken in place, so that whoever holds this zone
    // reads the new rules.
    void replace(Zone zone);

protected:
    int computeOffsetAtUtc(qint64 utc) const override;

private:
    Zone m_zone;
};
