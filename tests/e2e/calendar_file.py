"""Calendar files in the two layouts Brindlecap's reader understands.

The legacy layout (Alarm, write_calendar): every property name stands alone on
its line; parameters follow on lines that begin " ;" and the value on a line
that begins " :". Lines end in CR LF. The alarm's mail address is the " :" line
after a " ;MEMBER=" line.

The standard layout (StandardEvent, write_standard_calendar), as calendar
programs export it: "NAME;PARAM=x:value" lines ending in CR LF, folded at 75
octets, times in UTC, TEXT values escaped, VALARMs that are shown (DISPLAY) or
mailed to their own ATTENDEE lines (EMAIL).

Times keep their seconds in both layouts. Both writers save as editors do: the
whole file written under another name, then renamed over the old one.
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


# ---------------------------------------------------------------- the standard layout

FOLD_OCTETS = 75
ORGANISER = "organiser@example.org"


def to_utc(moment):
    """A moment as an aware UTC datetime; a naive one is read as the machine's local time,
    as the program reads it back."""
    return moment.astimezone(datetime.timezone.utc)


def utc_stamp(moment):
    return to_utc(moment).strftime("%Y%m%dT%H%M%SZ")


def escape_text(text):
    """A TEXT value: backslash first, so that the escapes added after it stay single."""
    return (text.replace("\\", "\\\\").replace(";", "\\;").replace(",", "\\,")
            .replace("\n", "\\n"))


def fold(line):
    """One content line as octets, CR LF ended, cut into pieces of at most 75 octets; each
    continuation begins with one blank, which counts towards its 75."""
    data = line.encode("utf-8")
    pieces = [data[:FOLD_OCTETS]]
    rest = data[FOLD_OCTETS:]
    while rest:
        pieces.append(b" " + rest[:FOLD_OCTETS - 1])
        rest = rest[FOLD_OCTETS - 1:]
    return b"".join(piece + b"\r\n" for piece in pieces)


class StandardAlarm:
    """One VALARM: DISPLAY, or EMAIL to `attendees`. It fires `before` (a timedelta) ahead of
    its event's start, or, when `at` (a moment) is given, at that moment, written in UTC."""

    def __init__(self, action="DISPLAY", before=None, at=None, attendees=()):
        if (before is None) == (at is None):
            raise ValueError("an alarm takes either before or at")
        self.action = action
        self.before = before
        self.at = at
        self.attendees = list(attendees)

    def trigger_line(self):
        if self.at is not None:
            return "TRIGGER;VALUE=DATE-TIME:" + utc_stamp(self.at)
        seconds = int(self.before.total_seconds())
        if seconds % 3600 == 0:
            return "TRIGGER:-PT%dH" % (seconds // 3600)
        if seconds % 60 == 0:
            return "TRIGGER:-PT%dM" % (seconds // 60)
        return "TRIGGER:-PT%dS" % seconds

    def lines(self, event):
        out = ["BEGIN:VALARM", "ACTION:" + self.action, self.trigger_line()]
        if self.action == "EMAIL":
            # The alarm's own subject and text; the program mails the event's summary.
            out += ["SUMMARY:" + escape_text("Reminder"),
                    "DESCRIPTION:" + escape_text("Reminder: " + event.summary)]
            for address in self.attendees:
                name = address.split("@")[0].capitalize()
                out.append('ATTENDEE;CN="%s";ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;'
                           "RSVP=FALSE:mailto:%s" % (name, address))
        else:
            out.append("DESCRIPTION:" + escape_text(event.summary))
        out.append("END:VALARM")
        return out


class StandardEvent:
    """One VEVENT. `start` is a moment (naive: local time), written in UTC; `rrule` a rule such
    as "FREQ=DAILY"; `guests` the event's own attendees, whom no alarm mails."""

    def __init__(self, summary, start, minutes=30, alarms=(), rrule=None, guests=(),
                 description=None, location=None):
        self.summary = summary
        self.start = start
        self.minutes = minutes
        self.alarms = list(alarms)
        self.rrule = rrule
        self.guests = list(guests)
        self.description = description
        self.location = location

    def lines(self, uid, stamped):
        out = ["BEGIN:VEVENT", "UID:" + uid, "DTSTAMP:" + utc_stamp(stamped),
               "SUMMARY:" + escape_text(self.summary),
               "DTSTART:" + utc_stamp(self.start),
               "DTEND:" + utc_stamp(to_utc(self.start)
                                    + datetime.timedelta(minutes=self.minutes))]
        if self.rrule:
            out.append("RRULE:" + self.rrule)
        if self.location:
            out.append("LOCATION:" + escape_text(self.location))
        if self.description:
            out.append("DESCRIPTION:" + escape_text(self.description))
        if self.guests:
            out.append("ORGANIZER;CN=Organiser:mailto:" + ORGANISER)
            for address in self.guests:
                out.append("ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=OPT-PARTICIPANT;"
                           "PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:%s" % address)
        out += ["SEQUENCE:0", "STATUS:CONFIRMED", "TRANSP:OPAQUE"]
        for alarm in self.alarms:
            out += alarm.lines(self)
        out.append("END:VEVENT")
        return out


def standard_calendar_bytes(events, stamped=None):
    stamped = stamped or datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Brindlecap//e2e standard layout//EN",
             "CALSCALE:GREGORIAN", "METHOD:PUBLISH", "X-WR-CALNAME:Brindlecap e2e"]
    for number, event in enumerate(events, 1):
        lines += event.lines("e2e-std-%d@brindlecap.test" % number, stamped)
    # An event without an alarm is passed over.
    lines += ["BEGIN:VEVENT", "UID:e2e-std-plain@brindlecap.test",
              "DTSTAMP:" + utc_stamp(stamped), "SUMMARY:Lunch without alarm",
              "DTSTART:20300101T120000Z", "DTEND:20300101T130000Z", "END:VEVENT"]
    lines.append("END:VCALENDAR")
    return b"".join(fold(line) for line in lines)


def standard_object_bytes(event, uid, stamped=None):
    """One calendar object as a CalDAV server stores it: a VCALENDAR of one event."""
    stamped = stamped or datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Brindlecap//e2e standard layout//EN"]
    lines += event.lines(uid, stamped)
    lines.append("END:VCALENDAR")
    return b"".join(fold(line) for line in lines)


def write_standard_calendar(path, events):
    data = standard_calendar_bytes(events)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
