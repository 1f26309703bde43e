#!/usr/bin/env bash
# Writes a small calendar in the layout Brindlecap reads, with two alarms due a few minutes
# from now (the time is worked out when you run it): one that only opens an alert window and
# one that also sends an alert mail to ADDRESS.
# Usage: scripts/sample-calendar.sh [FILE] [ADDRESS] [MINUTES]
#   FILE     the calendar to write (default: sample-calendar.ics); an existing file is replaced
#   ADDRESS  where the second alarm's mail goes (default: you@example.com)
#   MINUTES  how far ahead, at least 2 (default: 3); the alarms fall on a minute boundary
set -euo pipefail
file="${1:-sample-calendar.ics}"
address="${2:-you@example.com}"
minutes="${3:-3}"
if ! [[ "$minutes" =~ ^[0-9]+$ ]] || [ "$minutes" -lt 2 ]; then
  echo "MINUTES must be a whole number, 2 or more" >&2
  exit 2
fi

# The alarm minute, on the minute; each event starts 15 minutes after its alarm.
due=$(( ( $(date +%s) / 60 + minutes ) * 60 ))
stamp() { date -d "@$1" +%Y%m%dT%H%M%S; }
start=$(stamp $(( due + 15 * 60 )))
end=$(stamp $(( due + 45 * 60 )))

# Property names alone on their lines, parameters on " ;" lines, values on " :" lines, CR LF.
lines=(
  "BEGIN:VCALENDAR"
  "VERSION" " :2.0"
  "PRODID" " :-//Brindlecap//sample calendar//EN"
  "BEGIN:VEVENT"
  "UID" " :sample-1@brindlecap.example"
  "SUMMARY" " :Stretch your legs"
  "DTSTART" " :$start"
  "DTEND" " :$end"
  "BEGIN:VALARM"
  "ACTION" " :DISPLAY"
  "TRIGGER" " ;VALUE=DURATION" " :-PT15M"
  "END:VALARM"
  "END:VEVENT"
  "BEGIN:VEVENT"
  "UID" " :sample-2@brindlecap.example"
  "SUMMARY" " :Call the plumber"
  "DTSTART" " :$start"
  "DTEND" " :$end"
  "BEGIN:VALARM"
  "ACTION" " :EMAIL"
  "TRIGGER" " ;VALUE=DURATION" " :-PT15M"
  "ATTENDEE" " ;MEMBER=Me" " :$address"
  "END:VALARM"
  "END:VEVENT"
  "END:VCALENDAR"
)
printf '%s\r\n' "${lines[@]}" > "$file"
echo "Wrote $file: two alarms at $(date -d "@$due" +%H:%M), one of them mailed to $address."
