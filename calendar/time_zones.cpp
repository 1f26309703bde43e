#include "calendar/time_zones.h"

#include "calendar/civil_time.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>

#include <libical/ical.h>

#include <algorithm>
#include <iterator>
#include <cctype>
#include <cstdlib>

namespace {

// Moments are looked up within the years a stamp can be written for, with a few days either
// side so that a reading at an edge still finds its offset; the cache's hours stay small.
constexpr qint64 kLowest = civil::kFirstSecs - 4 * civil::kSecsPerDay;
constexpr qint64 kHighest = civil::kEndSecs + 4 * civil::kSecsPerDay;

// A cache entry packs, from the top: the generation it was written in (19 bits), the span's
// number counted from kLowest (27 bits, room for every hour of the years) and the offset plus
// kOffsetBias (18 bits); one word, read and written whole. Offsets beyond 36 hours either way
// are no zone's and are not cached.
constexpr int kOffsetBits = 18;
constexpr int kSpanBits = 27;
constexpr int kGenerationBits = 64 - kSpanBits - kOffsetBits;
constexpr int kOffsetBias = 1 << (kOffsetBits - 1);
// The offset field's value for a span in which the offset changes: look at smaller spans.
constexpr quint64 kChanging = (quint64(1) << kOffsetBits) - 1;
constexpr quint32 kGenerations = quint32(1) << kGenerationBits;
static_assert((kHighest - kLowest) / 3600 < (qint64(1) << kSpanBits));

// A week, a day, an hour: most weeks hold no change of offset, so a few hundred entries cover
// a calendar's years; a week that holds one is looked at by days, its day by hours, and its
// hour moment by moment. A week that changes and changes back again (no zone does that)
// would be missed.
constexpr qint64 kSpans[] = {7 * 86400, 86400, 3600};

// Readings and moments are far from the int64 edges once clamped here, so that the probes a
// day either side and adding or taking away an offset cannot overflow.
constexpr qint64 kFarthestReading = qint64(1) << 62;
// Wider than any offset, so that a probe this far either side of a reading lies before and
// after the moment it stands for.
constexpr qint64 kProbe = 26 * 3600;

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
    int computeOffsetAtUtc(qint64 utc) const override
    {
        return QDateTime::fromSecsSinceEpoch(utc, Qt::LocalTime).offsetFromUtc();
    }
};

LocalRules &localRules()
{
    static LocalRules rules;
    return rules;
}

class DatabaseRules final : public TimeZoneRules
{
public:
    explicit DatabaseRules(const QTimeZone &zone) : m_zone(zone) {}

protected:
    int computeOffsetAtUtc(qint64 utc) const override
    {
        return m_zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, Qt::UTC));
    }

private:
    QTimeZone m_zone;
};

// libical works a definition's changes out from its first year (Outlook writes 1601) up to
// the year asked, and works them all out again for every year past its last one (2582), so
// later years are read in an earlier year of the same 400-year cycle, over which yearly
// rules repeat to the weekday.
constexpr int kLastYearAsked = 2200;

class DefinedRules final : public TimeZoneRules
{
public:
    explicit DefinedRules(icaltimezone *zone) : m_zone(zone) {}
    ~DefinedRules() override { icaltimezone_free(m_zone, 1); }

    void replace(icaltimezone *zone)
    {
        icaltimezone_free(m_zone, 1);
        m_zone = zone;
        clearCache();
    }

protected:
    int computeOffsetAtUtc(qint64 utc) const override
    {
        const qint64 secs = std::max(utc, civil::kFirstSecs);
        const civil::Date date = civil::civilFromDays(civil::daysOf(secs));
        const qint64 ofDay = civil::secsOfDay(secs);
        icaltimetype time = icaltime_null_time();
        time.year = int(date.year);
        if (date.year > kLastYearAsked)
            time.year -= int((date.year - kLastYearAsked + 399) / 400 * 400);
        time.month = date.month;
        time.day = date.day;
        time.hour = int(ofDay / 3600);
        time.minute = int(ofDay / 60 % 60);
        time.second = int(ofDay % 60);
        return icaltimezone_get_utc_offset_of_utc_time(m_zone, &time, nullptr);
    }

private:
    icaltimezone *m_zone;
};

// libical expands every change of a definition, one at a time, from its first year on; an
// observance that changes more than a few times a year (a fuzzed "FREQ=MINUTELY") would
// take minutes and gigabytes. Real zones change twice a year at most.
bool changesYearly(const icalrecurrencetype &rule, icaltimetype start)
{
    if (rule.freq != ICAL_YEARLY_RECURRENCE)
        return false;
    icalrecur_iterator *iterator = icalrecur_iterator_new(rule, start);
    if (!iterator)
        return false;
    constexpr int kMostInTwoYears = 4;
    int changes = 0;
    while (changes <= kMostInTwoYears) {
        const icaltimetype next = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(next) || next.year > start.year + 1)
            break;
        ++changes;
    }
    icalrecur_iterator_free(iterator);
    return changes <= kMostInTwoYears;
}

// At least one observance libical can use (without one every offset would read as 0), and no
// observance whose changes cannot be expanded in reasonable time.
bool usableDefinition(icalcomponent *vtimezone)
{
    bool anyObservance = false;
    for (icalcomponent *part = icalcomponent_get_first_component(vtimezone, ICAL_ANY_COMPONENT);
         part; part = icalcomponent_get_next_component(vtimezone, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(part);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT)
            continue;
        icalproperty *start = icalcomponent_get_first_property(part, ICAL_DTSTART_PROPERTY);
        if (!start || !icalcomponent_get_first_property(part, ICAL_TZOFFSETTO_PROPERTY))
            continue;
        const icaltimetype startTime = icalproperty_get_dtstart(start);
        if (icaltime_is_null_time(startTime))
            continue;
        for (icalproperty *rule = icalcomponent_get_first_property(part, ICAL_RRULE_PROPERTY);
             rule; rule = icalcomponent_get_next_property(part, ICAL_RRULE_PROPERTY)) {
            if (!changesYearly(icalproperty_get_rrule(rule), startTime))
                return false;
        }
        anyObservance = true;
    }
    return anyObservance;
}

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

// Every name of the time-zone database (2025b) that Qt 6.4 on Windows lacks although it has
// the zone under another name, with that name: mostly the newer spellings and the links of the
// database's "backward" file.
constexpr TimeZones::Alias kAliases[] = {
    {"Africa/Timbuktu", "Africa/Abidjan"},
    {"America/Argentina/Buenos_Aires", "America/Buenos_Aires"},
    {"America/Argentina/Catamarca", "America/Catamarca"},
    {"America/Argentina/ComodRivadavia", "America/Catamarca"},
    {"America/Argentina/Cordoba", "America/Cordoba"},
    {"America/Argentina/Jujuy", "America/Jujuy"},
    {"America/Argentina/Mendoza", "America/Mendoza"},
    {"America/Atka", "America/Adak"},
    {"America/Ensenada", "America/Tijuana"},
    {"America/Fort_Wayne", "America/Indianapolis"},
    {"America/Indiana/Indianapolis", "America/Indianapolis"},
    {"America/Kentucky/Louisville", "America/Louisville"},
    {"America/Knox_IN", "America/Indiana/Knox"},
    {"America/Nuuk", "America/Godthab"},
    {"America/Porto_Acre", "America/Rio_Branco"},
    {"America/Rosario", "America/Cordoba"},
    {"America/Shiprock", "America/Denver"},
    {"America/Virgin", "America/Puerto_Rico"},
    {"Antarctica/South_Pole", "Pacific/Auckland"},
    {"Asia/Ashkhabad", "Asia/Ashgabat"},
    {"Asia/Chongqing", "Asia/Shanghai"},
    {"Asia/Chungking", "Asia/Shanghai"},
    {"Asia/Dacca", "Asia/Dhaka"},
    {"Asia/Harbin", "Asia/Shanghai"},
    {"Asia/Ho_Chi_Minh", "Asia/Saigon"},
    {"Asia/Istanbul", "Europe/Istanbul"},
    {"Asia/Kashgar", "Asia/Urumqi"},
    {"Asia/Kathmandu", "Asia/Katmandu"},
    {"Asia/Kolkata", "Asia/Calcutta"},
    {"Asia/Macao", "Asia/Macau"},
    {"Asia/Tel_Aviv", "Asia/Jerusalem"},
    {"Asia/Thimbu", "Asia/Thimphu"},
    {"Asia/Ujung_Pandang", "Asia/Makassar"},
    {"Asia/Ulan_Bator", "Asia/Ulaanbaatar"},
    {"Asia/Yangon", "Asia/Rangoon"},
    {"Atlantic/Faroe", "Atlantic/Faeroe"},
    {"Atlantic/Jan_Mayen", "Europe/Berlin"},
    {"Australia/ACT", "Australia/Sydney"},
    {"Australia/Canberra", "Australia/Sydney"},
    {"Australia/LHI", "Australia/Lord_Howe"},
    {"Australia/NSW", "Australia/Sydney"},
    {"Australia/North", "Australia/Darwin"},
    {"Australia/Queensland", "Australia/Brisbane"},
    {"Australia/South", "Australia/Adelaide"},
    {"Australia/Tasmania", "Australia/Hobart"},
    {"Australia/Victoria", "Australia/Melbourne"},
    {"Australia/West", "Australia/Perth"},
    {"Australia/Yancowinna", "Australia/Broken_Hill"},
    {"Brazil/Acre", "America/Rio_Branco"},
    {"Brazil/DeNoronha", "America/Noronha"},
    {"Brazil/East", "America/Sao_Paulo"},
    {"Brazil/West", "America/Manaus"},
    {"Canada/Atlantic", "America/Halifax"},
    {"Canada/Central", "America/Winnipeg"},
    {"Canada/Eastern", "America/Toronto"},
    {"Canada/Mountain", "America/Edmonton"},
    {"Canada/Newfoundland", "America/St_Johns"},
    {"Canada/Pacific", "America/Vancouver"},
    {"Canada/Saskatchewan", "America/Regina"},
    {"Canada/Yukon", "America/Whitehorse"},
    {"Chile/Continental", "America/Santiago"},
    {"Chile/EasterIsland", "Pacific/Easter"},
    {"Cuba", "America/Havana"},
    {"Egypt", "Africa/Cairo"},
    {"Eire", "Europe/Dublin"},
    {"Etc/GMT+0", "Etc/GMT"},
    {"Etc/GMT-0", "Etc/GMT"},
    {"Etc/GMT0", "Etc/GMT"},
    {"Etc/Greenwich", "Etc/GMT"},
    {"Etc/UCT", "Etc/UTC"},
    {"Etc/Universal", "Etc/UTC"},
    {"Etc/Zulu", "Etc/UTC"},
    {"Europe/Belfast", "Europe/London"},
    {"Europe/Kyiv", "Europe/Kiev"},
    {"Europe/Nicosia", "Asia/Nicosia"},
    {"Europe/Tiraspol", "Europe/Chisinau"},
    {"GB", "Europe/London"},
    {"GB-Eire", "Europe/London"},
    {"GMT", "Etc/GMT"},
    {"GMT+0", "Etc/GMT"},
    {"GMT-0", "Etc/GMT"},
    {"GMT0", "Etc/GMT"},
    {"Greenwich", "Etc/GMT"},
    {"Hongkong", "Asia/Hong_Kong"},
    {"Iceland", "Africa/Abidjan"},
    {"Iran", "Asia/Tehran"},
    {"Israel", "Asia/Jerusalem"},
    {"Jamaica", "America/Jamaica"},
    {"Japan", "Asia/Tokyo"},
    {"Kwajalein", "Pacific/Kwajalein"},
    {"Libya", "Africa/Tripoli"},
    {"Mexico/BajaNorte", "America/Tijuana"},
    {"Mexico/BajaSur", "America/Mazatlan"},
    {"Mexico/General", "America/Mexico_City"},
    {"NZ", "Pacific/Auckland"},
    {"NZ-CHAT", "Pacific/Chatham"},
    {"Navajo", "America/Denver"},
    {"PRC", "Asia/Shanghai"},
    {"Pacific/Kanton", "Pacific/Enderbury"},
    {"Pacific/Samoa", "Pacific/Pago_Pago"},
    {"Pacific/Yap", "Pacific/Port_Moresby"},
    {"Poland", "Europe/Warsaw"},
    {"Portugal", "Europe/Lisbon"},
    {"ROC", "Asia/Taipei"},
    {"ROK", "Asia/Seoul"},
    {"Singapore", "Asia/Singapore"},
    {"Turkey", "Europe/Istanbul"},
    {"UCT", "Etc/UTC"},
    {"US/Alaska", "America/Anchorage"},
    {"US/Aleutian", "America/Adak"},
    {"US/Arizona", "America/Phoenix"},
    {"US/Central", "America/Chicago"},
    {"US/East-Indiana", "America/Indianapolis"},
    {"US/Eastern", "America/New_York"},
    {"US/Hawaii", "Pacific/Honolulu"},
    {"US/Indiana-Starke", "America/Indiana/Knox"},
    {"US/Michigan", "America/Detroit"},
    {"US/Mountain", "America/Denver"},
    {"US/Pacific", "America/Los_Angeles"},
    {"US/Samoa", "Pacific/Pago_Pago"},
    {"Universal", "Etc/UTC"},
    {"W-SU", "Europe/Moscow"},
    {"Zulu", "Etc/UTC"},
};
static_assert(std::ranges::is_sorted(kAliases, {}, &TimeZones::Alias::name));

// The name the system knows the zone by, where it lacks id but has one of its aliases.
QByteArray sameZoneKnown(const QByteArray &id)
{
    const std::string_view name(id.constData(), size_t(id.size()));
    const auto alias = std::ranges::lower_bound(kAliases, name, {}, &TimeZones::Alias::name);
    if (alias == std::end(kAliases) || alias->name != name)
        return {};
    QByteArray known(alias->sameZone.data(), qsizetype(alias->sameZone.size()));
    return QTimeZone::isTimeZoneIdAvailable(known) ? known : QByteArray();
}

} // namespace

TimeZoneRules::TimeZoneRules()
    : m_cache(std::make_unique<std::atomic<quint64>[]>(std::size(kSpans) * kCacheSize))
{
    for (size_t i = 0; i < std::size(kSpans) * kCacheSize; ++i)
        m_cache[i].store(0, std::memory_order_relaxed);
}

TimeZoneRules::~TimeZoneRules() = default;

void TimeZoneRules::clearCache()
{
    // A new generation makes every entry stale at once; only when the generations wrap
    // around are the entries wiped, so that none of long ago looks new.
    const quint32 next = (m_generation.load(std::memory_order_relaxed) + 1) % kGenerations;
    if (next == 0) {
        for (size_t i = 0; i < std::size(kSpans) * kCacheSize; ++i)
            m_cache[i].store(0, std::memory_order_relaxed);
    }
    m_generation.store(next == 0 ? 1 : next, std::memory_order_relaxed);
}

int TimeZoneRules::offsetAtUtc(qint64 utc) const
{
    const qint64 moment = std::clamp(utc, kLowest, kHighest);
    const quint64 generation = m_generation.load(std::memory_order_relaxed);
    for (size_t level = 0; level < std::size(kSpans); ++level) {
        const qint64 length = kSpans[level];
        const qint64 span = (moment - kLowest) / length;
        const quint64 key = (generation << kSpanBits | quint64(span)) << kOffsetBits;
        std::atomic<quint64> &entry = m_cache[level * kCacheSize + size_t(span) % kCacheSize];
        const quint64 cached = entry.load(std::memory_order_relaxed);
        if ((cached & ~kChanging) == key) {
            if ((cached & kChanging) == kChanging)
                continue;
            return int(qint64(cached & kChanging) - kOffsetBias);
        }
        const qint64 start = kLowest + span * length;
        const int first = computeOffsetAtUtc(start);
        if (first != computeOffsetAtUtc(start + length - 1)) {
            entry.store(key | kChanging, std::memory_order_relaxed);
            continue;
        }
        if (std::abs(first) < kOffsetBias)
            entry.store(key | quint64(first + kOffsetBias), std::memory_order_relaxed);
        return first;
    }
    // The offset changes within this very hour.
    return computeOffsetAtUtc(moment);
}

qint64 TimeZoneRules::toWall(qint64 utc) const
{
    const qint64 moment = std::clamp(utc, -kFarthestReading, kFarthestReading);
    return moment + offsetAtUtc(moment);
}

qint64 TimeZoneRules::toUtc(qint64 wall) const
{
    const qint64 reading = std::clamp(wall, -kFarthestReading, kFarthestReading);
    const int before = offsetAtUtc(reading - kProbe);
    const int after = offsetAtUtc(reading + kProbe);
    if (before == after)
        return reading - before;
    // A change lies near: the reading is the wall clock of each offset whose moment really
    // has that offset. Both -> shown twice, the first is meant; neither -> skipped.
    const qint64 withBefore = reading - before;
    const qint64 withAfter = reading - after;
    const bool beforeFits = offsetAtUtc(withBefore) == before;
    const bool afterFits = offsetAtUtc(withAfter) == after;
    if (beforeFits && afterFits)
        return std::min(withBefore, withAfter);
    if (afterFits)
        return withAfter;
    return withBefore;
}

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

TimeZones::TimeZones() : d(std::make_unique<Private>())
{
    localRules().refresh();
}

TimeZones::~TimeZones() = default;

void TimeZones::refreshLocal()
{
    localRules().refresh();
}

const TimeZoneRules &TimeZones::local()
{
    return localRules();
}

std::span<const TimeZones::Alias> TimeZones::aliases()
{
    return kAliases;
}

const TimeZoneRules &TimeZones::utc()
{
    static const UtcRules rules;
    return rules;
}

bool TimeZones::addDefinition(QByteArrayView vtimezone)
{
    // libical reads up to a NUL.
    const QByteArray text(vtimezone.data(), vtimezone.size());
    icalcomponent *component = icalparser_parse_string(text.constData());
    if (!component)
        return false;
    icalproperty *tzidProperty = icalcomponent_isa(component) == ICAL_VTIMEZONE_COMPONENT
                                     ? icalcomponent_get_first_property(component,
                                                                        ICAL_TZID_PROPERTY)
                                     : nullptr;
    const char *tzid = tzidProperty ? icalproperty_get_tzid(tzidProperty) : nullptr;
    if (!tzid || !*tzid || !usableDefinition(component)) {
        icalcomponent_free(component);
        return false;
    }
    const QString name = QString::fromUtf8(tzid);
    icaltimezone *zone = icaltimezone_new();
    // On success the zone owns the component.
    if (!zone || !icaltimezone_set_component(zone, component)) {
        if (zone)
            icaltimezone_free(zone, 1);
        icalcomponent_free(component);
        return false;
    }
    std::shared_ptr<DefinedRules> &rules = d->definitions[name];
    if (rules)
        rules->replace(zone);
    else
        rules = std::make_shared<DefinedRules>(zone);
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
