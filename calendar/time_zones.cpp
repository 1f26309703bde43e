#include "calendar/time_zones.h"

#include "calendar/time_zone_kinds.h"

#include <QFileInfo>
#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <cctype>

namespace {

// Qt 6.4 lists only the names of zone.tab, so aliases such as "US/Eastern" or "Asia/Calcutta"
// are missing from its list; and it takes any name it cannot find for a POSIX rule, so that
// "Berlin" would be a zone at UTC. A name it does not list is therefore taken only when the
// system's database has a file of that name.
bool inSystemDatabase(const QByteArray &id)
{
#ifdef Q_OS_UNIX
    const bool plain = !id.isEmpty() && id.size() <= 64
                       && std::isalpha(static_cast<unsigned char>(id[0])) && !id.contains("//")
                       && std::all_of(id.begin(), id.end(), [](char c) {
                              return std::isalnum(static_cast<unsigned char>(c)) || c == '/'
                                     || c == '_' || c == '-' || c == '+';
                          });
    if (!plain)
        return false;
    const QString directory = qEnvironmentVariableIsSet("TZDIR")
                                  ? qEnvironmentVariable("TZDIR")
                                  : QStringLiteral("/usr/share/zoneinfo");
    return QFileInfo(directory + u'/' + QString::fromLatin1(id)).isFile();
#else
    Q_UNUSED(id);
    return false;
#endif
}

} // namespace

struct TimeZones::Private
{
    const TimeZoneRules *lookUp(const QString &tzid);
    const TimeZoneRules *database(const QByteArray &id, bool trusted);

    QHash<QString, std::shared_ptr<DefinedRules>> definitions;
    // By QTimeZone id, so that "W. Europe Standard Time" and "Europe/Berlin" share one.
    QHash<QByteArray, std::shared_ptr<DatabaseRules>> databaseZones;
    // Every answer find() gave, null ones too, until the next definition.
    QHash<QString, const TimeZoneRules *> found;
};

const TimeZoneRules *TimeZones::Private::database(const QByteArray &id, bool trusted)
{
    if (!trusted && !QTimeZone::isTimeZoneIdAvailable(id) && !inSystemDatabase(id)) {
        const QByteArray known = sameZoneKnown(id);
        return known.isEmpty() ? nullptr : database(known, true);
    }
    const QTimeZone zone(id);
    if (!zone.isValid())
        return nullptr;
    std::shared_ptr<DatabaseRules> &rules = databaseZones[zone.id()];
    if (!rules)
        rules = std::make_shared<DatabaseRules>(zone);
    return rules.get();
}

const TimeZoneRules *TimeZones::Private::lookUp(const QString &tzid)
{
    if (const auto defined = definitions.constFind(tzid); defined != definitions.cend())
        return defined.value().get();
    const QByteArray name = tzid.toUtf8();
    if (const TimeZoneRules *rules = database(name, false))
        return rules;
    const QByteArray windowsZone = QTimeZone::windowsIdToDefaultIanaId(name);
    if (!windowsZone.isEmpty()) {
        if (const TimeZoneRules *rules = database(windowsZone, true))
            return rules;
    }
    // A producer's prefix: the longest tail after a '/' that still names Area/City.
    for (qsizetype slash = name.indexOf('/'); slash >= 0; slash = name.indexOf('/', slash + 1)) {
        const QByteArray tail = name.mid(slash + 1);
        if (!tail.contains('/'))
            break;
        if (const TimeZoneRules *rules = database(tail, false))
            return rules;
    }
    return nullptr;
}

namespace {

std::atomic<int> localTimeHolders = 0;

} // namespace

TimeZones::TimeZones() : d(std::make_unique<Private>()) { refreshLocal(); }

TimeZones::~TimeZones() = default;

void TimeZones::refreshLocal()
{
    if (localTimeHolders == 0)
        localRules().refresh();
}

TimeZones::LocalTimeHeld::LocalTimeHeld()
{
    refreshLocal();
    ++localTimeHolders;
}

TimeZones::LocalTimeHeld::~LocalTimeHeld() { --localTimeHolders; }

const TimeZoneRules &TimeZones::local() { return localRules(); }

std::span<const TimeZones::Alias> TimeZones::aliases() { return zoneAliases(); }

const TimeZoneRules &TimeZones::utc()
{
    static const UtcRules rules;
    return rules;
}

bool TimeZones::addDefinition(QByteArrayView vtimezone)
{
    QString name;
    DefinedRules::Zone zone = DefinedRules::read(vtimezone, &name);
    if (!zone)
        return false;
    std::shared_ptr<DefinedRules> &rules = d->definitions[name];
    if (rules)
        rules->replace(std::move(zone));
    else
        rules = std::make_shared<DefinedRules>(std::move(zone));
    d->found.clear();
    return true;
}

const TimeZoneRules *TimeZones::find(QStringView tzid) const
{
    if (tzid.size() >= 2 && tzid.front() == u'"' && tzid.back() == u'"')
        tzid = tzid.sliced(1, tzid.size() - 2);
    if (tzid.isEmpty())
        return nullptr;
    const QString key = tzid.toString();
    if (const auto known = d->found.constFind(key); known != d->found.cend())
        return known.value();
    const TimeZoneRules *rules = d->lookUp(key);
    d->found.insert(key, rules);
    return rules;
}
