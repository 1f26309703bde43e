#pragma once

#include "calendar/local_wall_time.h"

#include <QByteArray>
#include <QList>
#include <QString>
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
    // calendar's list has a hundred thousand lines. For speed, out grows once a line, to the
    // most the line can take, and the text is encoded here (see appendUtf8) rather than through
    // QStringEncoder, whose set-up and bounds cost more than the short fields themselves.
    void appendText(QByteArray &out) const
    {
        qsizetype most = 3 * (summary.size() + member.size()) + 3 * 2 + 14;
        for (const QString &address : addresses)
            most += 3 * address.size() + 2;
        const qsizetype at = out.size();
        out.resize(at + most);
        char *const begin = out.data();
        char *end = begin + at;
        const auto separator = [&end] {
            *end++ = char(0xC2); // U+00A4 in UTF-8
            *end++ = char(0xA4);
        };
        end = appendUtf8(summary, end);
        separator();
        end = appendUtf8(member, end);
        separator();
        for (qsizetype i = 0; i < addresses.size(); ++i) {
            if (i > 0) {
                *end++ = ',';
                *end++ = ' ';
            }
            end = appendUtf8(addresses[i], end);
        }
        separator();
        char16_t digits[14];
        if (alarmTime.writeText(digits)) {
            for (const char16_t digit : digits)
                *end++ = char(digit);
        }
        out.truncate(end - begin);
    }
    // text as UTF-8 at out, at most 3 bytes a UTF-16 unit; the end of what it wrote. A
    // surrogate without its other half becomes U+FFFD, as QStringEncoder writes it.
    static char *appendUtf8(QStringView text, char *out)
    {
        const char16_t *at = text.utf16();
        const char16_t *const end = at + text.size();
        while (at < end) {
            const char16_t c = *at++;
            if (c < 0x80) {
                *out++ = char(c);
            } else if (c < 0x800) {
                *out++ = char(0xC0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3F));
            } else if (c >= 0xD800 && c < 0xDC00 && at < end && *at >= 0xDC00 && *at < 0xE000) {
                const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (*at++ - 0xDC00);
                *out++ = char(0xF0 | (u >> 18));
                *out++ = char(0x80 | ((u >> 12) & 0x3F));
                *out++ = char(0x80 | ((u >> 6) & 0x3F));
                *out++ = char(0x80 | (u & 0x3F));
            } else {
                const char16_t unit = c >= 0xD800 && c < 0xE000 ? char16_t(0xFFFD) : c;
                *out++ = char(0xE0 | (unit >> 12));
                *out++ = char(0x80 | ((unit >> 6) & 0x3F));
                *out++ = char(0x80 | (unit & 0x3F));
            }
        }
        return out;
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
