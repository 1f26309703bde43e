"""Calendar files in the layout Brindlecap's reader understands.

Every property name stands alone on its line; parameters follow on lines that
begin " ;" and the value on a line that begins " :". Lines end in CR LF. The
alarm's mail address is the " :" line after a " ;MEMBER=" line.
"""

import datetime
import os


def stamp(moment):
    return moment.strftime("%Y%m%dT%H%M%S")


class Alarm:
    """One component with one alarm that falls due at `due` (a local datetime)."""

    def __init__(self, summary, due, address=None, member=None, kind="event", unit="M"):
        self.summary = summary
        self.due = due
        self.address = address
        self.member = member or (address.split("@")[0].capitalize() if address else None)
        self.kind = kind
        self.unit = unit

    def lines(self, uid):
        # The trigger lies before the start (or, for a task, before its due time), so
        # that the reader has to subtract it.
        if self.unit == "H":
            lead, trigger = datetime.timedelta(hours=1), "-PT1H"
        else:
            lead, trigger = datetime.timedelta(minutes=15), "-PT15M"
        base = self.due + lead
        out = []
        if self.kind == "task":
            out += ["BEGIN:VTODO", "UID", " :" + uid, "SUMMARY", " :" + self.summary,
                    "DUE", " :" + stamp(base)]
        else:
            out += ["BEGIN:VEVENT", "UID", " :" + uid, "SUMMARY", " :" + self.summary,
                    "DTSTART", " :" + stamp(base),
                    "DTEND", " :" + stamp(base + datetime.timedelta(minutes=30))]
        out += ["BEGIN:VALARM", "ACTION", " :DISPLAY", "TRIGGER"]
        if self.kind == "task":
            out += [" ;RELATED=END"]
        out += [" ;VALUE=DURATION", " :" + trigger]
        if self.address:
            out += ["ATTENDEE", " ;MEMBER=" + self.member, " :" + self.address]
        out += ["END:VALARM", "END:VTODO" if self.kind == "task" else "END:VEVENT"]
        return out


def calendar_text(alarms):
    lines = ["BEGIN:VCALENDAR", "VERSION", " :2.0", "PRODID", " :-//Brindlecap//e2e//EN"]
    for number, alarm in enumerate(alarms, 1):
        lines += alarm.lines("e2e-%d@brindlecap.test" % number)
    # An event without an alarm is passed over.
    lines += ["BEGIN:VEVENT", "UID", " :e2e-plain@brindlecap.test", "SUMMARY",
              " :Lunch without alarm", "DTSTART", " :20300101T120000", "DTEND",
              " :20300101T130000", "END:VEVENT"]
    lines += ["END:VCALENDAR"]
    return "".join(line + "\r\n" for line in lines)


def write_calendar(path, alarms):
    data = calendar_text(alarms).encode("ascii")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def next_minute(after):
    """The first minute boundary at or after the moment `after`."""
    boundary = after.replace(second=0, microsecond=0)
    if boundary < after:
        boundary += datetime.timedelta(minutes=1)
    return boundary
