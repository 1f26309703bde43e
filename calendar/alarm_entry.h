#pragma once

#include "calendar/local_wall_time.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <QStringList>
#include <QStringView>

// One pending alarm of the calendar.
struct AlarmEntry
{
    QString summary;
    // In the calendar application's own layout, the value of an attendee's MEMBER parameter
    // (the group or list the attendee belongs to), as written from after " ;MEMBER=" to the
    // end of its line; the " :" line after it is the alarm's address. The standard layout's
    // reader leaves it empty. The second field of the list's text. The alarm clock takes it
    // as part of what an alarm is: in the key of an alarm it has handled, and, for an alarm of
    // no series, in telling whether a snoozed alarm is still in the calendar.
    QString member;
    // Whom the alarm mails, in the calendar's order; none for an alarm that only shows its
    // window.
    QStringList addresses;
    // The alarm's moment on the local wall clock.
    LocalWallTime alarmTime;
    // The same for every occurrence of one alarm of a repeating event, empty for any other
    // alarm: after a long gap (a suspended machine) only the latest missed occurrence fires.
    QString seriesKey;
    // When the event itself begins, the same way; null where the calendar does not say. Not
    // part of the list's text.
    LocalWallTime eventTime;
    // The UID of the event or task, empty where it has none (and in the calendar application's
    // own layout, which gives none): one event reached through two calendars fires once. Not
    // part of the list's text.
    QString uid = {};
    // The calendar it was read from, as CalendarSource names it (a file or a folder), where
    // CalendarSet read it. Not part of the list's text.
    QString source = {};

    // The fields joined by U+00A4, the form in which the alarm list is shown to users; several
    // addresses are joined by ", ", the alarm's moment is its 14 digits yyyymmddhhmmss (none
    // for the null time). Appended as UTF-8 to out, with no string made on the way: a large
    // calendar's list has a hundred thousand lines.
    void appendText(QByteArray &out) const
    {
        QStringEncoder utf8(QStringEncoder::Utf8);
        const auto append = [&](QStringView text) {
            const qsizetype at = out.size();
            out.resize(at + utf8.requiredSpace(text.size()));
            out.truncate(utf8.appendToBuffer(out.data() + at, text) - out.constData());
        };
        const QChar separator(0x00A4);
        append(summary);
        append(QStringView(&separator, 1));
        append(member);
        append(QStringView(&separator, 1));
        for (qsizetype i = 0; i < addresses.size(); ++i) {
            if (i > 0)
                append(u", ");
            append(addresses[i]);
        }
        append(QStringView(&separator, 1));
        char16_t digits[14];
        if (alarmTime.writeText(digits))
            append(QStringView(digits, 14));
    }
    QString toText() const
    {
        QByteArray text;
        appendText(text);
        return QString::fromUtf8(text);
    }
    friend bool operator==(const AlarmEntry &, const AlarmEntry &) = default;
};

Q_DECLARE_TYPEINFO(AlarmEntry, Q_RELOCATABLE_TYPE);

// The pending alarms of one load, in the order of the calendar file.
using AlarmList = QList<AlarmEntry>;
