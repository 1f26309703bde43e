"""What the end-to-end suites share: the people and texts of the calendars, the texts the
program shows, the places of the Preferences window's controls and the suite's time bounds."""

PYTHON = "/usr/bin/python3"
TWIPS_PER_PIXEL = 15  # 96 DPI

SENDER = "alerts@example.com"  # short enough to show whole in its box
ALICE = "alice@example.org"
MALLORY = "mallory@elsewhere.example"
BOB = "bob@example.org"
CAROL = "carol@example.org"  # an event's guest: no alarm of hers, no mail

# The program's locale, whatever the machine's: its times read "15:04" and days "Tue". Qt
# takes the locale's formats from its own data, so the locale need not be installed.
PROGRAM_LOCALE = "en_GB.UTF-8"

# Half an hour off UTC and no summer time: a UTC time taken for local time, or an offset
# rounded to the hour, moves an alarm off its moment.
SUITE_ZONE = "Asia/Kolkata"

# TEXT escapes in its SUMMARY, and a share's path: its doubled backslash would come back
# single from a writer that did not escape it.
AUDIT = "Vendor audit; rooms, badges, \\\\nas01\\plans"
PLANT_CHECK = "Daily plant check"
LATER = "Quarterly filing"  # hours ahead, and first in the file: never the next alarm by place

ALERT_TITLE = "^Alert Notification$"
RELAY_TEXT = "Mail server responded: Relaying Denied - Your message was most likely not sent."
NO_MAIL = " :: No E-Mail Alert Specified"
SENT_TO = " :: Alert Sent To: "
NOT_SENT_TO = " :: Alert NOT Sent To: "
REMINDER_AGAIN = " :: Reminder again (snoozed)"
TIP_NAME = "Brindlecap Beta1.1"

WINDOW_WAIT = 10       # seconds for a window to come or go
# An alarm's window opens within this many seconds after its moment. Seconds of margin: a
# mailed alarm's window waits for its mail conversation, which a loaded two-core machine or
# Wine stretches; the figures themselves are printed in the report.
ON_TIME = 6.0
LATE_WAIT = 65         # how long after its moment a window is still waited for (and called late)
RELOAD_WAIT = 6.0      # a change of the calendar file on disk is loaded within this many seconds
POLL = 0.1             # seconds between looks for new windows
# The windows of one moment open one after another, each as soon as the one before is up (a
# mailed alarm's when its mail is done): once this many seconds pass without another, the
# moment has opened all it will.
SETTLE = 3.0
# After a save is loaded, how long the log is watched for a second load of the same save
# (see Suite.save_on_disk: there is no sign that the program is done with it).
ONE_LOAD_WAIT = 2.5
READ_WAIT = 5          # seconds a window is read again until it shows what it should
EXIT_WAIT = 15
SNOOZE_MINUTES = 5     # the window's first choice


def twips_point(container_offsets, rect):
    """Centre of a control, in pixels from its window's origin.

    container_offsets: the (left, top) in twips of each container the control sits in;
    rect: the control's (left, top, width, height) in twips."""
    left = sum(o[0] for o in container_offsets) + rect[0] + rect[2] / 2
    top = sum(o[1] for o in container_offsets) + rect[1] + rect[3] / 2
    return int(left / TWIPS_PER_PIXEL), int(top / TWIPS_PER_PIXEL)


# The Preferences window's controls used here, from its layout.
FRAME1 = (120, 480)
BROWSE = twips_point([FRAME1], (3600, 360, 735, 255))
SMTP_BOX = twips_point([FRAME1], (120, 1200, 4215, 285))
FROM_BOX = twips_point([FRAME1], (120, 1800, 2055, 285))
SAVE = twips_point([], (3480, 3240, 1095, 375))
# The seed's 6225 twips high, and the further calendars' group below that.
PREFS_TWIPS = (4740, 6225 + 2640)
PREFS_SIZE = (PREFS_TWIPS[0] // TWIPS_PER_PIXEL, PREFS_TWIPS[1] // TWIPS_PER_PIXEL)
# The alert window: this wide, at least this high (it grows with its text and buttons).
ALERT_WIDTH = 4545 // TWIPS_PER_PIXEL
ALERT_MIN_HEIGHT = 2430 // TWIPS_PER_PIXEL
# Each alert opens this far down and right of an open one where another already stands.
CASCADE_STEP = 450 // TWIPS_PER_PIXEL
# The Close button's centre, from the window's bottom right corner: inside a margin of 120
# twips, half of a button at least 1125 twips wide, and half of a row about 22 px high.
ALERT_MARGIN = 120 // TWIPS_PER_PIXEL
CLOSE_FROM_CORNER = (ALERT_MARGIN + 1125 // TWIPS_PER_PIXEL // 2 + 2, ALERT_MARGIN + 11)
