#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

// The alarm moment of one event or task, worked out from the values the line reader collected
// for it. Moments are local wall-clock times written as 14 digits yyyymmddhhmmss.
namespace alarmtime {

struct Inputs
{
    QStringView startValue;   // e.g. 20041103T140000, 20041103T000000 for a date, ...Z for UTC
    QStringView endValue;     // the end of an event or the due time of a task
    QStringView relatedValue; // the text after ";RELATED="; "END" measures from the end
    QStringView triggerLine;  // the trigger's value line as it stands, e.g. " :-PT15M"
    bool triggerIsDateTime = false; // a ";VALUE=DATE-TIME" parameter line came before it
};

// The alarm's moment, or a null QString when the component has no alarm moment: no trigger,
// a trigger in a form that is not read, a base that is not a date, or a moment outside the
// years 0001-9999.
//
// A value line " :-P..." is read first by position: the trigger value is the line from
// character 6 when the line holds a "T", else from character 5; its last character is the
// unit and the text before it the number n. With n a whole number, the unit M, D or H puts
// the alarm n minutes, days or hours before the base, and any other unit gives no alarm.
// When the number is not a whole number (a combined duration such as -PT1H30M), and for
// every value line that does not start " :-P", the value after " :" is read as a whole
// iCalendar duration, signed ("+" or no sign: after the base), or, after ";VALUE=DATE-TIME",
// as an absolute date-time.
QString compute(const Inputs &in);

// The same moment's 14 digits written to out, for a caller that keeps them in storage of its
// own; false where compute gives a null QString.
bool computeDigits(const Inputs &in, char16_t *out);

// The text that alarm moments are compared with, as texts: keepFrom in local time, to the
// second. An invalid keepFrom, or one outside the years 0001-9999, gives the empty text, which
// keeps every alarm.
QString presentText(const QDateTime &keepFrom);

} // namespace alarmtime
