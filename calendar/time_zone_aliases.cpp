/*
 * Maps zone names the system may lack to another name of the same zone that it may have. The pairs
 * sit in a constant table ordered by alias, which the compiler checks, so that a look-up can be a
 * binary search instead of a walk through the table or a hash built at run time. A name found
 * there counts only if Qt confirms at run time that it has the other one; an unlisted name and an
 * unavailable counterpart both come back as an empty array. Nothing here changes after
 * compilation.
 */
#include "calendar/time_zone_aliases.h"

#include <QTimeZone>

#include <algorithm>
#include <iterator>

namespace {

// Every name of the time-zone database (2025b) that Qt 6.4 on Windows lacks although it has
// the zone under another name, with that name: mostly the newer spellings and the links of the
// database's "backward" file.
constexpr ZoneAlias kAliases[] = {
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
// The binary search in sameZoneKnown relies on this order, so an entry put in the wrong place
// stops the build instead of making some names unfindable. The order is by character code, not
// alphabetical as a reader might sort it: capitals come before small letters, so "NZ-CHAT"
// precedes "Navajo", and "Etc/GMT+0" precedes "Etc/GMT-0". Equal neighbours pass this check, so a
// repeated name would not be noticed here.
static_assert(std::ranges::is_sorted(kAliases, {}, &ZoneAlias::name));

} // namespace

// The span refers to the constant table itself, so it stays valid for the whole run and callers
// need not copy it.
std::span<const ZoneAlias> zoneAliases()
{
    return kAliases;
}

// The match is exact, including case, and takes a single step: "Asia/Kolkata" gives
// "Asia/Calcutta" where Qt has that zone, while "Asia/Calcutta" itself gives an empty result, as
// it stands only in the second column.
QByteArray sameZoneKnown(const QByteArray &id)
{
    // Borrows the bytes of id without copying them, which is enough for the length of this call.
    const std::string_view name(id.constData(), size_t(id.size()));
    const auto alias = std::ranges::lower_bound(kAliases, name, {}, &ZoneAlias::name);
    // The search gives the first name not less than the one asked for, which need not be equal:
    // "Asia/Calcutta" lands on "Asia/Chongqing". A name after "Zulu" gives the end, which must be
    // ruled out before alias is dereferenced.
    if (alias == std::end(kAliases) || alias->name != name)
        return {};
    QByteArray known(alias->sameZone.data(), qsizetype(alias->sameZone.size()));
    // The table is the same on every system, but the zones Qt offers are not, so the counterpart
    // is checked before it is handed out.
    return QTimeZone::isTimeZoneIdAvailable(known) ? known : QByteArray();
}

