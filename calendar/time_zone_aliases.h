#pragma once

#include <QByteArray>

#include <span>
#include <string_view>

// Names of the time-zone database that the system may lack, each with a name of the same zone
// that it has instead: Qt on Windows knows zones by the names of the Unicode CLDR's table of
// Windows zones, which keeps older names ("Asia/Calcutta" for "Asia/Kolkata") and leaves out
// the database's links ("US/Eastern"). A table of its own, apart from the look-up in
// TimeZones, because it follows the database's releases and nothing else.
struct ZoneAlias
{
    std::string_view name;
    std::string_view sameZone;
};

// Sorted by name.
std::span<const ZoneAlias> zoneAliases();

// The name the system knows the zone by, where id is an alias of the table and the system has
// its other name; empty otherwise.
QByteArray sameZoneKnown(const QByteArray &id);
