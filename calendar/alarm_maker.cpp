/*
 * Works out when the alarms of collected events and tasks go off on the local wall clock, and
 * appends those inside the horizon, or the reason there is none, to a result shared with the
 * caller. single() and series() both pass mayGiveAlarms() first, then take the triggers from
 * alarmsOf(), turn them into local seconds through the same zone clocks and hand them to keep().
 * Withdrawn ranges are positions in the result's two lists, so dropWithdrawn() has to come after
 * the last component: once it has shrunk the lists, marks taken earlier no longer fit.
 */
#include "calendar/alarm_maker.h"

#include "calendar/civil_time.h"
#include "calendar/duration.h"
#include "calendar/series_expansion.h"
#include "calendar/time_zones.h"

#include <QStringList>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

namespace standard_reader {

AlarmMaker::AlarmMaker(const AlarmHorizon &horizon, const ReadOptions &options,
                       StandardReader::Result &result)
    : m_horizon(horizon), m_result(result)
{
    if (const std::optional<int> minutes = options.defaultAlarmMinutes) {
        AlarmRecord &alarm = m_defaultAlarm.emplace();
        alarm.hasTrigger = true;
        // Widened before the sign change and the product, so that they cannot overflow: 15 minutes
        // give -900 seconds, and a negative setting puts the alarm after the start.
        alarm.duration = Duration{0, -qint64(*minutes) * 60};
        alarm.trigger = (*minutes >= 0 ? "-PT" + std::to_string(*minutes)
                                       : "PT" + std::to_string(-qint64(*minutes)))
                        + "M";
    }
}

// The span copies nothing: it points into the event or into m_defaultAlarm, and must not outlive
// either.
std::span<const AlarmRecord> AlarmMaker::alarmsOf(const EventRecord &event) const
{
    // A task gets no default: its DUE is when it should be done, not when it happens, and its
    // DTSTART, where it has one, is seldom a moment anyone wants to be told of. An event with
    // no start has nothing to put the alarm before.
    if (event.alarmCount == 0 && m_defaultAlarm && !event.task && event.start.present())
        return {&*m_defaultAlarm, 1};
    return {event.alarms.data(), event.alarmCount};
}

void AlarmMaker::problem(const EventRecord &event, Reason reason, const std::string &detail)
{
    m_result.problems.append(
        {reason, event.line, QString::fromUtf8(event.summary), QString::fromUtf8(detail)});
}

void AlarmMaker::noteUnknownZones(const EventRecord &event)
{
    for (const std::string &tzid : unknownZones(event))
        problem(event, Reason::UnknownZone, tzid);
}

void AlarmMaker::keep(const AlarmRecord &alarm, const QString &summary, const QString &uid,
                      qint64 local, const QString &seriesKey, qint64 eventLocal)
{
    QStringList addresses;
    if (alarm.email) {
        for (const std::string &recipient : alarm.recipients)
            addresses.append(QString::fromUtf8(recipient));
    }
    const LocalWallTime eventTime =
        eventLocal != kNoEventTime ? LocalWallTime::fromSecs(eventLocal) : LocalWallTime();
    AlarmEntry entry{summary,   QString(), std::move(addresses), LocalWallTime::fromSecs(local),
                     seriesKey, eventTime};
    entry.uid = uid;
    m_result.alarms.append(std::move(entry));
}

bool AlarmMaker::mayGiveAlarms(const EventRecord &event)
{
    if (event.cancelled) {
        problem(event, Reason::Cancelled);
        return false;
    }
    // Told before the alarms are looked at, so an event without alarms still has its unknown zones
    // reported, while a cancelled one does not.
    noteUnknownZones(event);
    if (alarmsOf(event).empty()) {
        problem(event, Reason::NoAlarm);
        return false;
    }
    return true;
}

void AlarmMaker::single(const EventRecord &event)
{
    if (!mayGiveAlarms(event))
        return;
    // A task with a due time only has its alarms measured from that.
    const TimeValue &start = event.start.present() || !event.task ? event.start : event.end;
    const ValueClock clock = m_clocks.clockOf(start);
    const QString summary = QString::fromUtf8(event.summary);
    const QString uid = QString::fromUtf8(event.uid);
    const qint64 eventLocal =
        start.usable() ? alarmLocal(clock, start.wall, Duration{}) : kNoEventTime;
    const std::span<const AlarmRecord> alarms = alarmsOf(event);
    int kept = 0, unreadable = 0;
    for (const AlarmRecord &alarm : alarms) {
        std::optional<qint64> local;
        if (!alarm.readable()) {
            problem(event, Reason::UnknownTrigger, alarm.trigger);
            ++unreadable;
            continue;
        }
        // An absolute trigger needs neither start nor end; the other branches leave local unset
        // where the time they measure from is missing.
        if (alarm.absolute) {
            local = m_clocks.localOf(alarm.at);
        } else if (!alarm.relatedEnd) {
            if (start.usable())
                local = alarmLocal(clock, start.wall, *alarm.duration);
        } else if (event.start.usable()) {
            // The end comes back as a reading on the start's clock, so the trigger is applied on
            // that same clock.
            if (const std::optional<qint64> end = m_clocks.endWall(event, clock, event.start.wall))
                local = alarmLocal(clock, *end, *alarm.duration);
        } else if (event.task && !event.start.present() && event.end.usable()) {
            // A task with only a due time: start already refers to that time, and here it serves
            // as the end too.
            local = alarmLocal(m_clocks.clockOf(event.end), event.end.wall, *alarm.duration);
        }
        if (!local || !civil::isWritable(*local)) {
            problem(event, Reason::Unreadable,
                    start.unreadable ? std::string("its start") : std::string("no start or end"));
            ++unreadable;
            continue;
        }
        if (*local >= m_horizon.keepFrom && *local <= m_horizon.until) {
            keep(alarm, summary, uid, *local, QString(), eventLocal);
            ++kept;
        }
    }
    // Needs at least one trigger that gave a moment outside the window: with two alarms, one
    // unreadable and one past, 1 < 2 reports it; with both unreadable, the problems above have
    // told why.
    if (kept == 0 && unreadable < int(alarms.size()))
        problem(event, Reason::AllPast);
}

// Expands the starts once for all triggers, then applies each relative trigger to every start that
// no override replaces. Alarms from the present up to the limit are all kept; of the earlier ones,
// one per trigger.
void AlarmMaker::series(const EventRecord &event, const std::vector<const EventRecord *> &overrides)
{
    if (!mayGiveAlarms(event))
        return;
    if (!event.start.usable()) {
        problem(event, Reason::Unreadable, "its start");
        return;
    }
    const ValueClock clock = m_clocks.clockOf(event.start);
    const std::span<const AlarmRecord> alarms = alarmsOf(event);
    const SeriesOccurrences occurrences =
        expandSeries(event, alarms, overrides, clock, m_clocks, m_horizon);
    const Recurrence::Expansion &expansion = occurrences.expansion;
    const std::unordered_set<qint64> &replaced = occurrences.replaced;
    const qint64 limit = occurrences.until;
    // Told, but not the end of it: whatever starts the expansion gave are still used below.
    if (!expansion.error.isEmpty())
        problem(event, Reason::Unreadable, expansion.error.toStdString());

    const QString summary = QString::fromUtf8(event.summary);
    const QString uid = QString::fromUtf8(event.uid);
    // Unique within the file all the same, for the clock's handling of a series.
    const QString seriesId = uid.isEmpty() ? QStringLiteral("line %1").arg(event.line) : uid;
    int kept = 0, unreadable = 0;
    for (size_t i = 0; i < alarms.size(); ++i) {
        const AlarmRecord &alarm = alarms[i];
        if (!alarm.readable()) {
            problem(event, Reason::UnknownTrigger, alarm.trigger);
            ++unreadable;
            continue;
        }
        // An absolute trigger fires once, whatever the series does.
        if (alarm.absolute) {
            const qint64 local = m_clocks.localOf(alarm.at);
            if (local >= m_horizon.keepFrom && local <= m_horizon.until) {
                // Belongs to no single occurrence, hence no series key and no event time, and it
                // is held to until rather than to the series' limit.
                keep(alarm, summary, uid, local, QString(), kNoEventTime);
                ++kept;
            }
            continue;
        }
        // The trigger's position is part of the key, so two triggers of UID abc become abc#0 and
        // abc#1 and do not count as each other's occurrences.
        const QString key = seriesId + u'#' + QString::number(i);
        std::optional<qint64> missed; // the latest occurrence's alarm before the present
        qint64 missedStart = 0;
        for (const qint64 start : expansion.starts) {
            if (replaced.contains(start))
                continue;
            std::optional<qint64> base = start;
            if (alarm.relatedEnd)
                base = m_clocks.endWall(event, clock, start);
            if (!base)
                continue;
            const qint64 local = alarmLocal(clock, *base, *alarm.duration);
            // The alarm's own moment is judged, not the start: at Monday noon, a Tuesday 9:00
            // start with a one-day lead already has its alarm behind it.
            if (local < m_horizon.keepFrom || local > limit || !civil::isWritable(local))
                continue;
            if (local < m_horizon.now) {
                // With now at 500 and alarms at 200, 300 and 600, 300 ends up here and 600 is kept
                // directly. On a tie the start visited last wins.
                if (!missed || local >= *missed) {
                    missed = local;
                    missedStart = start;
                }
                continue;
            }
            keep(alarm, summary, uid, local, key, alarmLocal(clock, start, Duration{}));
            ++kept;
        }
        // Known only after all starts are seen, so it is appended behind the trigger's coming
        // alarms: the result is not in order of time.
        if (missed) {
            keep(alarm, summary, uid, *missed, key, alarmLocal(clock, missedStart, Duration{}));
            ++kept;
        }
    }
    if (kept == 0 && unreadable < int(alarms.size()))
        problem(event, expansion.ended ? Reason::SeriesEnded : Reason::NoneInHorizon);
}

void AlarmMaker::dropWithdrawn()
{
    if (m_withdrawn.empty())
        return;
    std::vector<bool> alarmGone(size_t(m_result.alarms.size()));
    std::vector<bool> problemGone(size_t(m_result.problems.size()));
    for (const auto &[from, to] : m_withdrawn) {
        // Each range runs from the first mark up to, but not including, the second: 3 to 5 flags
        // positions 3 and 4. Overlapping ranges do no harm, since a flag is merely set twice.
        std::fill(alarmGone.begin() + from.alarms, alarmGone.begin() + to.alarms, true);
        std::fill(problemGone.begin() + from.problems, problemGone.begin() + to.problems, true);
    }
    // Moves the survivors forward in one pass and keeps their order; an element already in its
    // place is skipped, so none is moved onto itself.
    const auto compact = [](auto &list, const std::vector<bool> &gone) {
        qsizetype kept = 0;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (gone[size_t(i)])
                continue;
            if (kept != i)
                list[kept] = std::move(list[i]);
            ++kept;
        }
        list.resize(kept);
    };
    compact(m_result.alarms, alarmGone);
    compact(m_result.problems, problemGone);
    // The ranges refer to the positions before compaction; applied a second time, they would
    // remove other entries.
    m_withdrawn.clear();
}

} // namespace standard_reader
