/*
 * Stores a list of snoozed alarms as a JSON array and reads it back. write turns each alarm into
 * an object through toJson and replaces the file in one step; read walks the array and picks the
 * values out by the same key names, so a key changed on one side has to change on the other.
 * Nothing is kept in memory between calls.
 */
#include "app/snooze_file.h"

#include "app/kept_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace SnoozeFile {

namespace {

// The same form as every other moment of the program, in local time.
const QString kStampFormat = QStringLiteral("yyyyMMddHHmmss");

QJsonObject toJson(const AlarmClock::Snoozed &s)
{
    return QJsonObject{
        {QStringLiteral("summary"), s.entry.summary},
        {QStringLiteral("member"), s.entry.member},
        {QStringLiteral("addresses"), QJsonArray::fromStringList(s.entry.addresses)},
        {QStringLiteral("alarmTime"), s.entry.alarmTime.toText()},
        {QStringLiteral("seriesKey"), s.entry.seriesKey},
        {QStringLiteral("eventTime"), s.entry.eventTime.toText()},
        {QStringLiteral("dueAt"), s.dueAt.toString(kStampFormat)},
    };
}

} // namespace

Outcome<QList<AlarmClock::Snoozed>> read(const QString &path)
{
    QList<AlarmClock::Snoozed> snoozed;
    if (!QFile::exists(path))
        return Outcome<QList<AlarmClock::Snoozed>>::success(snoozed);
    const Outcome<QByteArray> bytes = KeptFile::readSmall(path);
    if (!bytes)
        return Outcome<QList<AlarmClock::Snoozed>>::failure(bytes.reason());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes.value(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return Outcome<QList<AlarmClock::Snoozed>>::failure(
            path + QStringLiteral(": not a list of snoozed alarms"));
    for (const QJsonValue &value : doc.array()) {
        // An element that is no object turns into an empty one here; its dueAt then fails to parse
        // and the element is dropped below.
        const QJsonObject o = value.toObject();
        AlarmClock::Snoozed s;
        s.entry.summary = o.value(QStringLiteral("summary")).toString();
        s.entry.member = o.value(QStringLiteral("member")).toString();
        for (const QJsonValue &a : o.value(QStringLiteral("addresses")).toArray())
            s.entry.addresses.append(a.toString());
        s.entry.alarmTime =
            LocalWallTime::fromText(o.value(QStringLiteral("alarmTime")).toString());
        s.entry.seriesKey = o.value(QStringLiteral("seriesKey")).toString();
        s.entry.eventTime =
            LocalWallTime::fromText(o.value(QStringLiteral("eventTime")).toString());
        // The stamp has whole seconds and no zone: a dueAt of 07:30:15.800 comes back as
        // 07:30:15.000, taken as local time.
        s.dueAt = QDateTime::fromString(o.value(QStringLiteral("dueAt")).toString(), kStampFormat);
        // An entry without its moments cannot come back; the others still do.
        if (s.dueAt.isValid() && !s.entry.alarmTime.isNull())
            snoozed.append(s);
    }
    return Outcome<QList<AlarmClock::Snoozed>>::success(snoozed);
}

Outcome<void> write(const QString &path, const QList<AlarmClock::Snoozed> &snoozed)
{
    QJsonArray list;
    for (const AlarmClock::Snoozed &s : snoozed)
        list.append(toJson(s));
    const QByteArray bytes = QJsonDocument(list).toJson(QJsonDocument::Indented);
    QSaveFile file(path);
    // Without the fallback, a folder that allows no temporary file makes open fail; with it, the
    // old file would be overwritten in place and a crash could leave half a list.
    file.setDirectWriteFallback(false);
    // commit runs only after every byte was accepted; otherwise file goes out of scope uncommitted
    // and the old list stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Outcome<void>::failure(path + QStringLiteral(": ") + file.errorString());
    return Outcome<void>::success();
}

} // namespace SnoozeFile
