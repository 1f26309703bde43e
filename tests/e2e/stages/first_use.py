"""Stage 1, first use: the first-use message, the Preferences window filled in with the keyboard
and Browse, Save: the settings file and the log; the tray icon's tip names the next alarm.

When it breaks, recover_with_settings_file starts the program from a settings file instead,
so that the stages after it still run."""

import datetime
import os
import time

from calendar_file import Alarm, write_calendar
from desktop import stop_process, text_match, wait_until
from moments import alarm_moment
from suite_constants import (ALICE, BROWSE, FROM_BOX, LATER, MALLORY, PREFS_SIZE, PREFS_TWIPS,
                             SAVE, SENDER, SMTP_BOX, WINDOW_WAIT)

NAME = "first use"


def first_alarms(moment):
    """Three alarms at one moment: no address, an address, an address the server refuses; and,
    first in the file, one hours later that the suite never sees fire."""
    return [
        Alarm(LATER, moment + datetime.timedelta(hours=3)),
        Alarm("Dentist visit", moment),
        Alarm("Team review", moment, address=ALICE),
        Alarm("Budget call", moment, address=MALLORY, unit="H"),
    ]


def run(suite):
    suite.start_program()
    box = suite.wait_window("^Brindlecap$")
    suite.r.require("first use: a message box titled \"Brindlecap\" appears", box is not None,
                    "windows: %s" % suite.desktop.tree())
    text = suite.desktop.ocr(suite.shot(box, "first-use-message.png"))
    suite.r.check("first use: the message says \"First Time Use:\" and asks for the "
                  "calendar data file",
                  text_match("First Time Use:", text)
                  and text_match("You must first set your calendar data file.", text), text)
    suite.r.check("first use: Preferences waits until the message is dismissed",
                  not suite.desktop.search(name="^Preferences$"))
    suite.desktop.focus(box)
    suite.desktop.key("Return")
    suite.r.check("first use: Return dismisses the message", suite.wait_gone(box))

    prefs = suite.wait_window("^Preferences$")
    suite.r.require("first use: the Preferences window opens", prefs is not None)
    geo = suite.desktop.geometry(prefs)
    suite.r.check("Preferences window is %d x %d twips (%d x %d px)"
                  % (PREFS_TWIPS + PREFS_SIZE),
                  geo[2:] == PREFS_SIZE, "geometry %s" % (geo,))

    server = "127.0.0.1:%d" % suite.server_port
    suite.desktop.click_in(prefs, *SMTP_BOX)
    suite.desktop.type_text(server)
    suite.desktop.click_in(prefs, *FROM_BOX)
    suite.desktop.type_text(SENDER)

    # The file exists before it is chosen; it gets its alarms right before Save.
    write_calendar(suite.calendar, [])
    before = suite.program_windows()
    suite.desktop.click_in(prefs, *BROWSE)
    dialog = wait_until(lambda: sorted(suite.program_windows() - before), WINDOW_WAIT)
    suite.r.require("Browse opens a file dialog", bool(dialog))
    dialog = dialog[0]
    suite.desktop.focus(dialog)
    suite.desktop.type_text(suite.calendar)
    suite.desktop.key("Return")
    suite.r.check("the file dialog takes the typed path and closes", suite.wait_gone(dialog))
    # The window takes the chosen file back once the dialog is gone.
    _, text = suite.read_window(prefs, "preferences-filled.png",
                                lambda text: text_match("calendars/personal.ics", text))
    suite.r.check("the Calendar File box shows the chosen file",
                  text_match("calendars/personal.ics", text), text)

    # The alarms come 25 s after Save: half a minute away from the minute check, which
    # ticks every 60 s from Save, so that only the timer aimed at them is on time.
    suite.m1 = alarm_moment(25, time.time())
    suite.first_alarms = first_alarms(suite.m1)
    write_calendar(suite.calendar, suite.first_alarms)
    suite.desktop.click_in(prefs, *SAVE)
    suite.saved_at = datetime.datetime.now()
    suite.tick_origin = time.time()
    suite.r.check("Save closes the Preferences window", suite.wait_gone(prefs))

    expected = ("%s\r\n%s\r\n%s\r\n" % (suite.calendar, server, SENDER)).encode()
    got = wait_until(lambda: os.path.exists(suite.settings)
                     and open(suite.settings, "rb").read() == expected, 5)
    actual = open(suite.settings, "rb").read() if os.path.exists(suite.settings) else None
    suite.r.require("the settings file holds the three lines, each ending in CR LF",
                    got, "expected %r\nactual   %r" % (expected, actual))
    wanted = ["BRINDLECAP STARTED", "UPDATED CALENDAR FILE PREFERENCE SUCCESSFULLY",
              "RELOADED CALENDAR DATA INTO MEMORY"]
    ok = wait_until(lambda: suite.log_messages() == wanted, 5)
    suite.r.check("the log holds STARTED, UPDATED ... PREFERENCE, RELOADED in that order",
                  ok, "\n".join(suite.log_messages()))
    suite.check_tip("after Save", "tip-after-save.png", 4, "Dentist visit", suite.m1)


def recover_with_settings_file(suite):
    """Puts the program into its running state without the Preferences window, so that
    the rest of the suite still says something when first use is broken."""
    print("-- first use failed; starting again from a settings file written directly",
          flush=True)
    stop_process(suite.program)
    with open(suite.settings, "wb") as f:
        f.write(("%s\r\n127.0.0.1:%d\r\n%s\r\n" % (suite.calendar, suite.server_port,
                                                   SENDER)).encode())
    suite.m1 = alarm_moment(25, time.time())
    suite.first_alarms = first_alarms(suite.m1)
    write_calendar(suite.calendar, suite.first_alarms)
    reloads = suite.log_messages().count("RELOADED CALENDAR DATA INTO MEMORY")
    suite.start_program()
    suite.saved_at = datetime.datetime.now()
    suite.tick_origin = time.time()
    suite.r.require("started with a settings file, the program loads the calendar",
                    wait_until(lambda: suite.log_messages().count(
                        "RELOADED CALENDAR DATA INTO MEMORY") > reloads, WINDOW_WAIT),
                    "\n".join(suite.log_messages()))
