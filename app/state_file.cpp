/*
 * Saves and restores the alarm clock's record as one JSON object. The moments watermark and
 * running pass through instantText and instantOf and are stored in UTC, while the alarm times in
 * handled go through LocalWallTime's own text form. read and write rely on the same key names and
 * must change together. A moment whose text does not parse fails the whole read; a handled entry
 * without an alarm time is only skipped.
 */
#include "app/state_file.h"

#include "app/kept_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <optional>

namespace StateFile {

namespace {

// Moments as instants: a record must mean the same after a change of the clock's zone.
QString instantText(const QDateTime &moment)
{
    // 09:30 in a zone two hours ahead of UTC is stored as 07:30:00.000Z. An invalid moment becomes
    // empty text, which instantOf turns back into an invalid one.
    return moment.isValid() ? moment.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// An invalid moment for an absent one; nullopt for one that is there but unreadable.
std::optional<QDateTime> instantOf(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull() || value.toString().isEmpty())
        return QDateTime();
    if (!value.isString())
        return std::nullopt;
    const QDateTime moment = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    // The instant stays the same; only its presentation moves to the zone in force when reading,
    // so 07:30Z shows as 08:30 if the clock is now one hour ahead.
    return moment.toLocalTime();
}

} // namespace

Outcome<AlarmClock::Record> read(const QString &path)
{
    using Result = Outcome<AlarmClock::Record>;
    AlarmClock::Record record;
    if (!QFile::exists(path))
        return Result::success(record);
    const Outcome<QByteArray> bytes = KeptFile::readSmall(path);
    if (!bytes)
        return Result::failure(bytes.reason());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes.value(), &error);
    const QString notARecord = path + QStringLiteral(": not a record of fired alarms");
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return Result::failure(notARecord);
    const QJsonObject o = doc.object();
    const std::optional<QDateTime> watermark = instantOf(o.value(QStringLiteral("watermark")));
    const std::optional<QDateTime> running = instantOf(o.value(QStringLiteral("running")));
    const QJsonValue handled = o.value(QStringLiteral("handled"));
    // The first two tests ask whether the optionals hold anything, so an absent moment, held as an
    // invalid QDateTime, passes. handled may be missing, but any other type, null included, is
    // refused: toArray would make an empty list of it and the handled alarms would be forgotten
    // silently.
    if (!watermark || !running || !(handled.isArray() || handled.isUndefined()))
        return Result::failure(notARecord);
    record.watermark = *watermark;
    record.running = *running;
    for (const QJsonValue &value : handled.toArray()) {
        const QJsonObject h = value.toObject();
        AlarmClock::Occurrence occurrence;
        occurrence.alarmTime =
            LocalWallTime::fromText(h.value(QStringLiteral("alarmTime")).toString());
        occurrence.seriesKey = h.value(QStringLiteral("seriesKey")).toString();
        occurrence.summary = h.value(QStringLiteral("summary")).toString();
        occurrence.member = h.value(QStringLiteral("member")).toString();
        for (const QJsonValue &a : h.value(QStringLiteral("addresses")).toArray())
            occurrence.addresses.append(a.toString());
        // One without its moment tells nothing; the others still count.
        if (!occurrence.alarmTime.isNull())
            record.handled.append(occurrence);
    }
    return Result::success(record);
}

Outcome<void> write(const QString &path, const AlarmClock::Record &record)
{
    QJsonArray handled;
    for (const AlarmClock::Occurrence &o : record.handled) {
        handled.append(QJsonObject{
            {QStringLiteral("alarmTime"), o.alarmTime.toText()},
            {QStringLiteral("seriesKey"), o.seriesKey},
            {QStringLiteral("summary"), o.summary},
            {QStringLiteral("member"), o.member},
            {QStringLiteral("addresses"), QJsonArray::fromStringList(o.addresses)},
        });
    }
    const QJsonObject o{
        {QStringLiteral("watermark"), instantText(record.watermark)},
        {QStringLiteral("running"), instantText(record.running)},
        {QStringLiteral("handled"), handled},
    };
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // QSaveFile syncs the new file to the disk before it takes the old one's name.
    QSaveFile file(path);
    // Keeps QSaveFile from writing straight into the old file where it cannot create a new one
    // beside it; write then reports a failure.
    file.setDirectWriteFallback(false);
    // A short write stops the chain before commit, so the old record stays in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Outcome<void>::failure(path + QStringLiteral(": ") + file.errorString());
    return Outcome<void>::success();
}

} // namespace StateFile
