#!/usr/bin/python3
"""End-to-end suite: the real brindlecap, driven as a user drives it.

On this machine alone it starts a virtual X display (Xvfb) with a tray host
(trayer), a real SMTP server on 127.0.0.1 and a copy of the brindlecap
executable in a folder of its own (its settings, log, lock and snoozed alarms
live next to it). Then it goes through one run of the program:

  1. first use: the first-use message, the Preferences window filled in with
     the keyboard and Browse, Save; the tray icon's tip names the next alarm;
  2. three alarms at one second, half a minute away from the minute check:
     one without an address, one mailed, one that the server refuses with
     "Relaying denied"; their windows open within 2 s, cascaded; Escape closes
     one, the Close button another; the tip moves on to the alarm left;
  3. the server taken away, the calendar file rewritten on disk (a new file
     renamed over it, as editors save): it is reloaded without the menu and its
     new alarms fire, the mail failure is logged; then Reload Calendar from the
     tray menu, with its tray message;
  4. the server back, the calendar rewritten in the standard layout (folded
     lines, UTC times, a daily series begun days ago, one event with a mailed
     alarm for two recipients and a shown one): three windows, one mail for
     each recipient, the event's time in the window; one of them snoozed;
  5. the tray still answers (double-click opens Preferences);
  6. Close from the tray menu;
  7. started again, with the snoozed alarm's time brought forward in its state
     file instead of waiting five minutes: it comes back once, as a reminder,
     without mail, and nothing else fires again; Close.

The suite and the program run in a time zone away from UTC, so that a UTC time
read as local time shows, and the program in a fixed locale (British English),
so that the times it shows can be compared.

It prints one line per check and closes with "N passed, N failed".

    run_suite.py --binary build/app/brindlecap --out build/e2e-output
"""

import argparse
import datetime
import email
import email.utils
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source folder clean

from calendar_file import (Alarm, StandardAlarm, StandardEvent, to_utc,  # noqa: E402
                           write_calendar, write_standard_calendar)
from desktop import (Desktop, DesktopError, normalise, similarity, stop_process,  # noqa: E402
                     text_match, wait_until)
from mail_server import read_store  # noqa: E402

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
PREFS_SIZE = (4740 // TWIPS_PER_PIXEL, 6225 // TWIPS_PER_PIXEL)
# The alert window: this wide, at least this high (it grows with its text and buttons).
ALERT_WIDTH = 4545 // TWIPS_PER_PIXEL
ALERT_MIN_HEIGHT = 2430 // TWIPS_PER_PIXEL
# Each alert opens this far down and right of an open one where another already stands.
CASCADE_STEP = 450 // TWIPS_PER_PIXEL
# The Close button's centre, from the window's bottom right corner: inside a margin of 120
# twips, half of a button at least 1125 twips wide, and half of a row about 22 px high.
ALERT_MARGIN = 120 // TWIPS_PER_PIXEL
CLOSE_FROM_CORNER = (ALERT_MARGIN + 1125 // TWIPS_PER_PIXEL // 2 + 2, ALERT_MARGIN + 11)


def first_alarms(moment):
    """Three alarms at one moment: no address, an address, an address the server refuses; and,
    first in the file, one hours later that the suite never sees fire."""
    return [
        Alarm(LATER, moment + datetime.timedelta(hours=3)),
        Alarm("Dentist visit", moment),
        Alarm("Team review", moment, address=ALICE),
        Alarm("Budget call", moment, address=MALLORY, unit="H"),
    ]


def standard_events(moment):
    """The standard-layout calendar's events, all due at `moment`: one with a mailed alarm for
    two recipients and a shown one beside it, and a daily series begun three days ago."""
    audit = StandardEvent(
        AUDIT, moment + datetime.timedelta(minutes=15), guests=[CAROL],
        location="Building 4, room 2",
        description="Walk-through with the vendor; bring the visitor badges, the parking "
                    "permits and the signed checklist from last quarter.",
        alarms=[StandardAlarm("EMAIL", before=datetime.timedelta(minutes=15),
                              attendees=[ALICE, BOB]),
                StandardAlarm("DISPLAY", at=moment)])
    # Three days back on the UTC clock, so that today's occurrence lies at the same UTC time
    # whatever summer time did in between.
    first = to_utc(moment + datetime.timedelta(minutes=10)) - datetime.timedelta(days=3)
    daily = StandardEvent(PLANT_CHECK, first, minutes=20, rrule="FREQ=DAILY",
                          alarms=[StandardAlarm("DISPLAY", before=datetime.timedelta(minutes=10))])
    return [audit, daily]


def alarm_moment(lead, tick_origin):
    """A whole second at least `lead` seconds from now, well inside its minute and at least
    10 s away from the minute checks that tick every 60 s from `tick_origin` (a time stamp):
    only an alarm aimed at its own second opens on time there."""
    moment = (datetime.datetime.now() + datetime.timedelta(seconds=lead)).replace(
        microsecond=0) + datetime.timedelta(seconds=1)
    while True:
        phase = (moment.timestamp() - tick_origin) % 60
        if 5 <= moment.second <= 55 and 10 <= phase <= 50:
            return moment
        moment += datetime.timedelta(seconds=1)


def short_time(moment):
    """A local moment as the program's locale writes its time: 24 hours, no seconds."""
    return moment.strftime("%H:%M")


def tip_when(moment, today):
    """When the tray tip says an alarm comes: the time today, with the day this week."""
    days = (moment.date() - today).days
    if days == 0:
        return short_time(moment)
    if 0 < days < 7:
        return moment.strftime("%a ") + short_time(moment)
    return moment.strftime("%d/%m/%Y ") + short_time(moment)


def stamp(moment):
    return moment.strftime("%Y%m%d%H%M%S")


class StageFailed(Exception):
    pass


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = []

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("PASS  %s" % name, flush=True)
        else:
            self.failed.append(name)
            print("FAIL  %s" % name, flush=True)
            if detail:
                for line in str(detail).splitlines():
                    print("        %s" % line, flush=True)
        return bool(ok)

    def require(self, name, ok, detail=""):
        """A check that later steps of the stage cannot do without."""
        if not self.check(name, ok, detail):
            raise StageFailed(name)


class Suite:
    def __init__(self, binary, out):
        self.binary = os.path.abspath(binary)
        self.out = os.path.abspath(out)
        self.r = Results()
        self.tmp = None
        self.desktop = None
        self.server = None
        self.server_port = None
        self.stores = []           # one for each start of the server, which numbers from 1
        self.program = None
        self.shots = []
        self.alerts_seen = {}      # window id -> OCR text, of the program's present run
        self.alerts_read = 0       # windows read in all runs, for the screenshots' names
        self.snoozed = None        # the entry kept for the alarm the suite snoozed
        self.standard_store = None
        self.tick_origin = time.time()
        self.docs_alert = None
        self.docs_prefs = None

    # ================================================================ plumbing

    def setup(self):
        if os.path.isdir(self.out):
            shutil.rmtree(self.out)
        os.makedirs(self.out)
        self.tmp = tempfile.mkdtemp(prefix="brindlecap-e2e-")
        self.prog_dir = os.path.join(self.tmp, "program")
        self.home = os.path.join(self.tmp, "home")
        self.runtime = os.path.join(self.tmp, "runtime")
        self.store = os.path.join(self.tmp, "mail-store")
        for d in (self.prog_dir, self.home, os.path.join(self.home, ".config"),
                  os.path.join(self.home, "calendars"), self.store):
            os.makedirs(d, exist_ok=True)
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        self.exe = os.path.join(self.prog_dir, "brindlecap")
        shutil.copy2(self.binary, self.exe)
        self.calendar = os.path.join(self.home, "calendars", "personal.ics")
        self.settings = os.path.join(self.prog_dir, "brindlecap.txt")
        self.log = os.path.join(self.prog_dir, "brindlecap.log")
        self.snooze_file = os.path.join(self.prog_dir, "brindlecap.snooze")
        print("program folder: %s" % self.prog_dir, flush=True)
        # The program inherits the zone; the suite's own local times follow it too.
        if os.path.exists(os.path.join("/usr/share/zoneinfo", SUITE_ZONE)):
            os.environ["TZ"] = SUITE_ZONE
            time.tzset()
        print("time zone: %s (UTC%s)" % (os.environ.get("TZ", "as the machine's"),
                                         time.strftime("%z")), flush=True)

        self.desktop = Desktop(self.tmp)
        self.desktop.start()
        print("display %s, tray host up" % self.desktop.display, flush=True)
        self.start_server()

    def cleanup(self):
        stop_process(self.program)
        self.stop_server()
        if self.desktop:
            self.desktop.stop()

    def start_server(self, port=None, store=None):
        """Starts the server on a free port, or again on `port`, storing into `store`."""
        if port is None:
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                port = s.getsockname()[1]
        self.server_port = port
        store = store or self.store
        if store not in self.stores:
            self.stores.append(store)
        self.server = subprocess.Popen(
            [PYTHON, os.path.join(HERE, "mail_server.py"), "--port", str(self.server_port),
             "--store", store, "--deny", MALLORY],
            stdout=subprocess.PIPE, stderr=open(os.path.join(self.out, "mail-server.log"), "a"),
            text=True, start_new_session=True)
        ready, _, _ = select.select([self.server.stdout], [], [], 15)
        line = self.server.stdout.readline() if ready else ""
        if line.strip() != "READY":
            raise DesktopError("the mail server did not start (see mail-server.log)")
        print("mail server on 127.0.0.1:%d" % self.server_port, flush=True)

    def stop_server(self):
        stop_process(self.server)

    def server_refuses(self):
        try:
            with socket.create_connection(("127.0.0.1", self.server_port), timeout=2):
                return False
        except OSError:
            return True

    def start_program(self):
        env = self.desktop.env({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_RUNTIME_DIR": self.runtime,
            "QT_QPA_PLATFORM": "xcb",
        })
        # No session bus and no session manager: the tray icon docks by XEmbed, and
        # nothing but the suite ends the program.
        for name in list(env):
            if name.startswith("QT_") and name != "QT_QPA_PLATFORM":
                del env[name]
        for name in ("DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER"):
            env.pop(name, None)
        for name in list(env):
            if name.startswith("LC_") or name == "LANGUAGE":
                del env[name]
        env["LANG"] = PROGRAM_LOCALE
        # Window ids are the X server's: a new run may be given those of the last one.
        self.alerts_seen = {}
        self.program = subprocess.Popen(
            [self.exe], cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
            stdout=open(os.path.join(self.out, "program-output.txt"), "a"),
            stderr=subprocess.STDOUT, start_new_session=True)

    def program_alive(self):
        return self.program is not None and self.program.poll() is None

    def log_messages(self):
        """The log's lines without their time stamps."""
        try:
            with open(self.log, "rb") as f:
                text = f.read().decode("latin-1")
        except OSError:
            return []
        out = []
        for line in text.splitlines():
            out.append(line.split("] ", 1)[1] if line.startswith("[") and "] " in line else line)
        return out

    def shot(self, window, name):
        path = os.path.join(self.out, name)
        self.desktop.screenshot(window, path)
        self.shots.append(path)
        return path

    def wait_window(self, name, timeout=WINDOW_WAIT, exclude=()):
        def find():
            return [w for w in self.desktop.search(name=name) if w not in exclude]
        found = wait_until(find, timeout)
        return found[0] if found else None

    def wait_gone(self, window, timeout=WINDOW_WAIT):
        return wait_until(lambda: window not in self.desktop.search(classname="brindlecap"),
                          timeout)

    def program_windows(self):
        return set(self.desktop.search(classname="brindlecap"))

    def tray_icon(self):
        icons = self.desktop.docked_icons("brindlecap")
        return icons[0] if icons else None

    def open_tray_menu(self):
        """Right-clicks the docked icon; returns the menu's window."""
        icon = wait_until(self.tray_icon, WINDOW_WAIT)
        self.r.require("the tray icon is docked in the tray host", icon is not None,
                       self.desktop.tree())
        before = self.program_windows()
        self.desktop.click_at(icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2, 3)
        menu = wait_until(lambda: sorted(self.program_windows() - before), 5)
        self.r.require("a right click on the tray icon opens a menu", bool(menu))
        return menu[0]

    def save_docs(self):
        docs = os.path.join(os.path.dirname(os.path.dirname(HERE)), "docs")
        for src, name in ((self.docs_alert, "alert-window.png"),
                          (self.docs_prefs, "preferences-window.png")):
            if src:
                shutil.copyfile(src, os.path.join(docs, name))
                print("updated docs/%s" % name, flush=True)

    # ================================================================ stages

    def stage_first_use(self):
        self.start_program()
        box = self.wait_window("^Brindlecap$")
        self.r.require("first use: a message box titled \"Brindlecap\" appears", box is not None,
                       "windows: %s" % self.desktop.tree())
        text = self.desktop.ocr(self.shot(box, "first-use-message.png"))
        self.r.check("first use: the message says \"First Time Use:\" and asks for the "
                     "calendar data file",
                     text_match("First Time Use:", text)
                     and text_match("You must first set your calendar data file.", text), text)
        self.r.check("first use: Preferences waits until the message is dismissed",
                     not self.desktop.search(name="^Preferences$"))
        self.desktop.focus(box)
        self.desktop.key("Return")
        self.r.check("first use: Return dismisses the message", self.wait_gone(box))

        prefs = self.wait_window("^Preferences$")
        self.r.require("first use: the Preferences window opens", prefs is not None)
        geo = self.desktop.geometry(prefs)
        self.r.check("Preferences window is 4740 x 6225 twips (%d x %d px)" % PREFS_SIZE,
                     geo[2:] == PREFS_SIZE, "geometry %s" % (geo,))

        server = "127.0.0.1:%d" % self.server_port
        self.desktop.click_in(prefs, *SMTP_BOX)
        self.desktop.type_text(server)
        self.desktop.click_in(prefs, *FROM_BOX)
        self.desktop.type_text(SENDER)

        # The file exists before it is chosen; it gets its alarms right before Save.
        write_calendar(self.calendar, [])
        before = self.program_windows()
        self.desktop.click_in(prefs, *BROWSE)
        dialog = wait_until(lambda: sorted(self.program_windows() - before), WINDOW_WAIT)
        self.r.require("Browse opens a file dialog", bool(dialog))
        dialog = dialog[0]
        self.desktop.focus(dialog)
        self.desktop.type_text(self.calendar)
        self.desktop.key("Return")
        self.r.check("the file dialog takes the typed path and closes", self.wait_gone(dialog))
        time.sleep(0.5)
        filled = self.shot(prefs, "preferences-filled.png")
        text = self.desktop.ocr(filled)
        self.r.check("the Calendar File box shows the chosen file",
                     text_match("calendars/personal.ics", text), text)

        # The alarms come 25 s after Save: half a minute away from the minute check, which
        # ticks every 60 s from Save, so that only the timer aimed at them is on time.
        self.m1 = alarm_moment(25, time.time())
        self.first_alarms = first_alarms(self.m1)
        write_calendar(self.calendar, self.first_alarms)
        self.desktop.click_in(prefs, *SAVE)
        self.saved_at = datetime.datetime.now()
        self.tick_origin = time.time()
        self.r.check("Save closes the Preferences window", self.wait_gone(prefs))

        expected = ("%s\r\n%s\r\n%s\r\n" % (self.calendar, server, SENDER)).encode()
        got = wait_until(lambda: os.path.exists(self.settings)
                         and open(self.settings, "rb").read() == expected, 5)
        actual = open(self.settings, "rb").read() if os.path.exists(self.settings) else None
        self.r.require("the settings file holds the three lines, each ending in CR LF",
                       got, "expected %r\nactual   %r" % (expected, actual))
        wanted = ["BRINDLECAP STARTED", "UPDATED CALENDAR FILE PREFERENCE SUCCESSFULLY",
                  "RELOADED CALENDAR DATA INTO MEMORY"]
        ok = wait_until(lambda: self.log_messages() == wanted, 5)
        self.r.check("the log holds STARTED, UPDATED ... PREFERENCE, RELOADED in that order",
                     ok, "\n".join(self.log_messages()))
        self.check_tip("after Save", "tip-after-save.png", 4, "Dentist visit", self.m1)

    def recover_with_settings_file(self):
        """Puts the program into its running state without the Preferences window, so that
        the rest of the suite still says something when first use is broken."""
        print("-- first use failed; starting again from a settings file written directly",
              flush=True)
        stop_process(self.program)
        with open(self.settings, "wb") as f:
            f.write(("%s\r\n127.0.0.1:%d\r\n%s\r\n" % (self.calendar, self.server_port,
                                                       SENDER)).encode())
        self.m1 = alarm_moment(25, time.time())
        self.first_alarms = first_alarms(self.m1)
        write_calendar(self.calendar, self.first_alarms)
        reloads = self.log_messages().count("RELOADED CALENDAR DATA INTO MEMORY")
        self.start_program()
        self.saved_at = datetime.datetime.now()
        self.tick_origin = time.time()
        self.r.require("started with a settings file, the program loads the calendar",
                       wait_until(lambda: self.log_messages().count(
                           "RELOADED CALENDAR DATA INTO MEMORY") > reloads, WINDOW_WAIT),
                       "\n".join(self.log_messages()))

    # ---------------------------------------------------------------- the tray icon's tip

    def park_pointer(self):
        """Moves the pointer off the tray and off every window the suite reads."""
        self.desktop.xdotool("mousemove", "--sync", 2, self.desktop.height - 2)

    def read_tray_tip(self, name):
        """Rests the pointer on the tray icon and takes a shot of the tip that comes up; the
        shot's path, or None when no tip came."""
        icon = wait_until(self.tray_icon, WINDOW_WAIT)
        if icon is None:
            return None
        self.park_pointer()
        time.sleep(0.3)
        before = self.program_windows()
        self.desktop.xdotool("mousemove", "--sync", icon["x"] + icon["width"] // 2,
                             icon["y"] + icon["height"] // 2)
        tip = wait_until(lambda: sorted(self.program_windows() - before), 5, POLL)
        path = self.shot(tip[0], name) if tip else None
        self.park_pointer()
        return path

    def check_tip(self, when, name, count, summary, moment):
        """The tip names the program, the number of alarms to come and the next of them."""
        path = self.read_tray_tip(name)
        self.r.check("tray tip %s: a tip comes up over the icon" % when, path is not None,
                     self.desktop.tree())
        if path is None:
            return
        text = self.desktop.ocr(path)
        counted = "%d alarm%s to come" % (count, "" if count == 1 else "s")
        next_line = "Next: %s, %s" % (summary, tip_when(moment, datetime.date.today()))
        # Counts and times exactly: one wrong digit is a wrong tip.
        self.r.check("tray tip %s: \"%s\" / \"%s\" / \"%s\"" % (when, TIP_NAME, counted,
                                                               next_line),
                     text_match(TIP_NAME, text) and text_match(counted, text, 1.0)
                     and text_match(next_line, text, 1.0), text)

    # ---------------------------------------------------------------- alert windows

    def wait_alerts(self, count, moment):
        """Watches for `count` new alert windows, at most until LATE_WAIT s
        after `moment` (a local datetime). Returns the new windows, each with the time stamp at
        which it was first seen and its geometry then, and the time stamp the watch began."""
        found = {}
        began = time.time()
        deadline = moment.timestamp() + LATE_WAIT
        while True:
            windows = self.desktop.search(name=ALERT_TITLE)
            # Taken after the look: a window it found was there by then, perhaps not before.
            now = time.time()
            for w in windows:
                if w not in self.alerts_seen and w not in found:
                    try:
                        found[w] = {"seen": now, "geometry": self.desktop.geometry(w)}
                    except DesktopError:  # gone again at once: a window is a window
                        found[w] = {"seen": now, "geometry": None}
            if len(found) >= count or now >= deadline:
                break
            if not self.program_alive():
                break
            time.sleep(POLL)
        # Anything more that the same moment opens comes right after.
        time.sleep(3)
        now = time.time()
        for w in self.desktop.search(name=ALERT_TITLE):
            if w not in self.alerts_seen and w not in found:
                found[w] = {"seen": now, "geometry": self.desktop.geometry(w)}
        return found, began

    def check_on_time(self, label, found, began, moment):
        """Every window of the alarms of `moment` opened at its moment or within ON_TIME s
        after it: never before (the watch began ahead of the moment and saw none)."""
        due = moment.timestamp()
        delays = "\n".join("window %s first seen %+.2f s from the alarm's moment" %
                           (w, f["seen"] - due) for w, f in sorted(found.items()))
        if found:
            print("-- %s: windows first seen %s s after the moment" % (
                label, ", ".join("%+.2f" % (f["seen"] - due) for f in found.values())), flush=True)
        self.r.check("%s: the watch for windows began before the alarms' moment %s"
                     % (label, moment.strftime("%H:%M:%S")), began < due - 0.5,
                     "began %.2f s before it" % (due - began))
        self.r.check("%s: every window opened within %.0f s after the alarms' moment, none "
                     "before it" % (label, ON_TIME),
                     bool(found) and all(due <= f["seen"] <= due + ON_TIME
                                         for f in found.values()), delays)
        return delays

    def open_alert_places(self):
        places = {}
        for w in self.desktop.search(name=ALERT_TITLE):
            try:
                places[w] = self.desktop.geometry(w)
            except DesktopError:
                pass
        return places

    def check_places(self, label, found):
        """The new windows' size, and their places as they opened: the first centred on the
        screen, each other one a step down and right of an open alert, none on another."""
        new = {w: f["geometry"] for w, f in found.items() if f["geometry"]}
        sizes = "\n".join("window %s: %dx%d" % (w, g[2], g[3]) for w, g in sorted(new.items()))
        self.r.check("%s: each window is 4545 twips (%d px) wide and at least 2430 twips "
                     "(%d px) high" % (label, ALERT_WIDTH, ALERT_MIN_HEIGHT),
                     bool(new) and all(g[2] == ALERT_WIDTH and g[3] >= ALERT_MIN_HEIGHT
                                       for g in new.values()), sizes)
        if not new:
            return
        # Earlier windows stand where the suite moved them after reading them.
        places = {w: g for w, g in self.open_alert_places().items() if w not in new}
        places.update(new)
        listing = "\n".join("window %s at %d,%d (%dx%d)%s" % (w, g[0], g[1], g[2], g[3],
                                                             "  new" if w in new else "")
                            for w, g in sorted(places.items()))

        def centred(w):
            width, height = places[w][2:]
            return (self.desktop.width - width) // 2, (self.desktop.height - height) // 2

        def near_another(w, at):
            return any(2 * abs(at[0] - o[0]) < CASCADE_STEP and 2 * abs(at[1] - o[1]) < CASCADE_STEP
                       for other, o in places.items() if other != w)

        def first_free_step(w):
            """The window stands k >= 1 steps down and right of its centred place, and each
            place before it on that way was taken by another window."""
            cx, cy = centred(w)
            x, y = places[w][:2]
            k = (x - cx) // CASCADE_STEP
            return (k >= 1 and (x - cx) == k * CASCADE_STEP and abs(y - (cy + k * CASCADE_STEP)) <= 1
                    and all(near_another(w, (cx + j * CASCADE_STEP, cy + j * CASCADE_STEP))
                            for j in range(k)))

        first = min(new, key=lambda w: (new[w][0] + new[w][1], w))
        cx, cy = centred(first)
        self.r.check("%s: the first window opens centred on the screen" % label,
                     abs(new[first][0] - cx) <= 2 and abs(new[first][1] - cy) <= 2,
                     "centred would be %d,%d\n%s" % (cx, cy, listing))
        if len(new) > 1:
            self.r.check("%s: each further window opens at the first place a step (450 twips) "
                         "down and right from the centre that no open alert takes" % label,
                         all(first_free_step(w) for w in new if w != first), listing)
        crowded = [(a, b) for a in places for b in places if a < b
                   and 2 * abs(places[a][0] - places[b][0]) < CASCADE_STEP
                   and 2 * abs(places[a][1] - places[b][1]) < CASCADE_STEP]
        if len(places) > 1:
            self.r.check("%s: no two open alert windows lie within half a step of each other"
                         % label, not crowded, "too close: %s\n%s" % (crowded, listing))

    def read_alerts(self, found, tag):
        """Moves each new alert window to a place of its own and reads its text."""
        texts = {}
        for w in sorted(found):
            index = self.alerts_read
            self.alerts_read += 1
            # Four to a row, two rows below the centre; later ones over windows already read.
            self.desktop.move(w, 16 + (index % 4) * (ALERT_WIDTH + 12),
                              540 + (index // 4 % 2) * 240)
            path = self.shot(w, "alert-%s-%d.png" % (tag, index + 1))
            texts[w] = (self.desktop.ocr(path), path)
            self.alerts_seen[w] = texts[w][0]
        return texts

    @staticmethod
    def find_text(texts, needle, threshold=0.85):
        best = max(texts.items(), key=lambda kv: similarity(needle, kv[1][0]), default=None)
        if best and similarity(needle, best[1][0]) >= threshold:
            return best[0]
        return None

    @staticmethod
    def claims_sent(text):
        n = normalise(text)
        return "alertsentto" in n

    def describe_alerts(self, texts):
        return "\n".join("%s: %s" % (os.path.basename(p), " ".join(t.split()))
                         for t, p in texts.values())

    def alert_windows(self):
        return set(self.desktop.search(name=ALERT_TITLE))

    def close_by_escape(self, window):
        self.desktop.focus(window)
        self.desktop.key("Escape")
        return self.wait_gone(window, 5)

    def close_by_button(self, window):
        _, _, width, height = self.desktop.geometry(window)
        self.desktop.click_in(window, width - CLOSE_FROM_CORNER[0], height - CLOSE_FROM_CORNER[1])
        return self.wait_gone(window, 5)

    # ---------------------------------------------------------------- stages

    def stage_first_alarms(self):
        lead = (self.m1 - self.saved_at).total_seconds()
        print("-- alarms due at %s (%.0f s after Save)" % (self.m1.strftime("%H:%M:%S"), lead),
              flush=True)
        found, began = self.wait_alerts(4, self.m1)
        self.r.check("at the alarms' moment: four alert windows (three alarms, one relaying "
                     "refusal)", len(found) == 4, "found %d" % len(found))
        self.check_on_time("first alarms", found, began, self.m1)
        self.check_places("first alarms", found)
        texts = self.read_alerts(found, "first")
        listing = self.describe_alerts(texts)
        for w, (t, p) in texts.items():
            if not (text_match("Brindlecap Alert Notification", t) and text_match("Alert Summary", t)
                    and text_match("Close", t)):
                self.r.check("alert window %s shows its heading, the \"Alert Summary\" frame "
                             "and a Close button" % os.path.basename(p), False, t)
                break
        else:
            self.r.check("every alert window shows its heading, the \"Alert Summary\" frame "
                         "and a Close button", bool(texts), listing)

        dentist = self.find_text(texts, "Dentist visit" + NO_MAIL)
        self.r.check("alarm without an address: \"Dentist visit :: No E-Mail Alert Specified\"",
                     dentist is not None, listing)
        w = self.find_text(texts, "Team review" + SENT_TO + ALICE)
        ok = w is not None and self.claims_sent(texts[w][0])
        self.r.check("alarm with an address: \"Team review :: Alert Sent To: %s\"" % ALICE, ok,
                     listing)
        if ok:
            self.docs_alert = texts[w][1]
            shutil.copyfile(texts[w][1], os.path.join(self.out, "alert-window.png"))
        alarm_windows = [x for x in (dentist, w) if x is not None]
        self.r.check("an alarm's window has a When line, a Snooze choice of %d minutes and a "
                     "Snooze button" % SNOOZE_MINUTES,
                     bool(alarm_windows)
                     and all(text_match("When:", texts[x][0]) and text_match("Snooze", texts[x][0])
                             and text_match("%d minutes" % SNOOZE_MINUTES, texts[x][0])
                             for x in alarm_windows), listing)
        relay = self.find_text(texts, RELAY_TEXT)
        self.r.check("refused recipient: the relaying-denied window", relay is not None, listing)
        w = self.find_text(texts, "Budget call" + NOT_SENT_TO + MALLORY)
        self.r.check("refused recipient: the alarm's window says \"Alert NOT Sent To\"",
                     w is not None and not self.claims_sent(texts[w][0]), listing)

        mails = read_store(self.store)
        to_alice = [m for m in mails if ALICE in m["rcpt_tos"]]
        self.r.check("the server received exactly one mail for %s" % ALICE, len(to_alice) == 1,
                     self.store_listing())
        self.r.check("no mail was delivered for the refused recipient or the alarm without one",
                     len(mails) == len(to_alice) and not any(MALLORY in m["rcpt_tos"]
                                                             for m in mails),
                     self.store_listing())
        if len(to_alice) == 1:
            self.check_alert_mail(to_alice[0], "Team review", ALICE)
        self.r.check("the log tells the mail to %s was sent" % ALICE,
                     ("SENT ALERT EMAIL NOTIFICATION TO: %s FROM: %s"
                      % (ALICE.upper(), SENDER.upper())) in self.log_messages(),
                     "\n".join(self.log_messages()))

        # Two ways out of an alert window that need no title bar.
        if dentist is not None:
            before = self.alert_windows()
            gone = self.close_by_escape(dentist)
            self.r.check("Escape closes the focused alert window, and only that one",
                         gone and self.alert_windows() == before - {dentist},
                         "open before %s, after %s" % (sorted(before),
                                                       sorted(self.alert_windows())))
        if relay is not None:
            before = self.alert_windows()
            gone = self.close_by_button(relay)
            self.r.check("the Close button closes its alert window, and only that one",
                         gone and self.alert_windows() == before - {relay},
                         "open before %s, after %s" % (sorted(before),
                                                       sorted(self.alert_windows())))
        later = self.first_alarms[0]
        self.check_tip("after the alarms fired", "tip-after-alarms.png", 1, LATER, later.due)

    def check_alert_mail(self, mail, summary, recipient, label="mail"):
        self.r.check("%s envelope: MAIL FROM <%s>, RCPT TO <%s>" % (label, SENDER, recipient),
                     mail["mail_from"] == SENDER and mail["rcpt_tos"] == [recipient],
                     "from %r to %r" % (mail["mail_from"], mail["rcpt_tos"]))
        content = mail["content"]
        head, sep, body = content.partition("\r\n\r\n")
        headers = head.split("\r\n")
        for line in ("From: <%s>" % SENDER, "To: <%s>" % recipient,
                     "Subject: Brindlecap Alert!", "MIME-Version: 1.0",
                     "Content-Type: text/plain; charset=us-ascii"):
            self.r.check("%s header %r" % (label, line), line in headers, head)
        dates = [h[len("Date: "):] for h in headers if h.startswith("Date: ")]
        ok, detail = False, head
        if len(dates) == 1:
            try:
                sent = email.utils.parsedate_to_datetime(dates[0])
                received = datetime.datetime.fromtimestamp(mail["received"],
                                                           datetime.timezone.utc)
                ok = sent.tzinfo is not None and abs((received - sent).total_seconds()) <= 60
                detail = "Date: %s, received %s" % (dates[0], received.isoformat())
            except (TypeError, ValueError) as e:
                detail = "Date: %s does not parse: %s" % (dates[0], e)
        self.r.check("%s Date header parses and lies within a minute of the send" % label, ok,
                     detail)
        self.r.check("%s body is the summary %r" % (label, summary),
                     sep and body.rstrip("\r\n") == summary, repr(body))

    def reload_count(self):
        return self.log_messages().count("RELOADED CALENDAR DATA INTO MEMORY")

    def save_on_disk(self, label, write):
        """Runs `write` (which saves the calendar by renaming a new file over it) and waits
        for the program to load it on its own. True when it did within RELOAD_WAIT s."""
        reloads = self.reload_count()
        written = time.monotonic()
        write()
        seen = wait_until(lambda: self.reload_count() > reloads, RELOAD_WAIT + 8, POLL)
        took = time.monotonic() - written
        print("-- %s: loaded %.2f s after the save" % (label, took), flush=True)
        self.r.check("%s: the file saved on disk is loaded without a menu reload within %.0f s"
                     % (label, RELOAD_WAIT), seen and took <= RELOAD_WAIT + POLL,
                     "loaded after %.2f s\n%s" % (took, "\n".join(self.log_messages()[-5:]))
                     if seen else "not loaded within %.0f s\n%s"
                     % (took, "\n".join(self.log_messages()[-5:])))
        if seen:
            # The watch sees a burst of events for one save; it loads once for all of them.
            time.sleep(2.5)
            self.r.check("%s: one save, one load" % label, self.reload_count() == reloads + 1,
                         "\n".join(self.log_messages()[-5:]))
        return bool(seen)

    def stage_edit_on_disk(self):
        self.stop_server()
        self.r.check("the mail server is stopped (connections refused)",
                     wait_until(self.server_refuses, 5))
        self.m2 = alarm_moment(10, self.tick_origin)
        self.second_alarms = [
            Alarm("Offline backup", self.m2, address=BOB, kind="task"),
            Alarm("Renamed standup", self.m2),
        ]
        loaded = self.save_on_disk(
            "edit", lambda: write_calendar(self.calendar, self.first_alarms + self.second_alarms))
        if not loaded:
            self.r.check("the alarms saved on disk fire without a menu reload", False,
                         "not tried: the file was not loaded")
            return
        print("-- new alarms due at %s" % self.m2.strftime("%H:%M:%S"), flush=True)
        found, began = self.wait_alerts(2, self.m2)
        self.r.check("the file saved on disk, with no menu reload: its two new alarms open two "
                     "windows (server down)", len(found) == 2, "found %d" % len(found))
        self.check_on_time("alarms of the edit", found, began, self.m2)
        self.check_places("alarms of the edit", found)
        texts = self.read_alerts(found, "edit")
        listing = self.describe_alerts(texts)
        w = self.find_text(texts, "Renamed standup" + NO_MAIL)
        self.r.check("the new alarm: \"Renamed standup :: No E-Mail Alert Specified\"",
                     w is not None, listing)
        w = self.find_text(texts, "Offline backup", threshold=0.9)
        self.r.check("the alarm whose mail cannot go out still shows its window",
                     w is not None, listing)
        self.r.check("that window does not claim the mail was sent",
                     w is not None and not self.claims_sent(texts[w][0]), listing)
        prefix = "FAILED TO SEND ALERT EMAIL NOTIFICATION TO: "
        failed = [m for m in self.log_messages() if m.startswith(prefix)]
        self.r.check("the log says the mail to %s failed" % BOB,
                     any(m.startswith(prefix + BOB.upper()) for m in failed),
                     "\n".join(self.log_messages()))

    def stage_menu_reload(self):
        reloads = self.reload_count()
        menu = self.open_tray_menu()
        text = self.desktop.ocr(self.shot(menu, "tray-menu.png"))
        self.r.check("the tray menu lists Close, Reload Calendar and Preferences",
                     all(text_match(t, text) for t in ("Close", "Reload Calendar", "Preferences")),
                     text)
        # Off the icon, so that no tip comes up where the tray message is looked for.
        self.park_pointer()
        before = self.program_windows()
        self.desktop.key("r")
        reloaded = wait_until(lambda: self.reload_count() > reloads, WINDOW_WAIT)
        self.r.check("Reload Calendar (access letter R) adds a RELOADED line to the log",
                     reloaded, "\n".join(self.log_messages()))
        self.r.check("the tray menu closes after the command", self.wait_gone(menu))
        # A tray host may show no messages at all; trayer's icon gets Qt's own balloon.
        balloon = wait_until(lambda: sorted(self.program_windows() - before - {menu}), 3, POLL)
        if not balloon:
            print("NOTE  no tray message came up after Reload Calendar; not checked", flush=True)
            return
        text = self.desktop.ocr(self.shot(balloon[0], "tray-message.png"))
        message = "Calendar reloaded: 1 alarm to come."
        self.r.check("the tray message says \"%s\"" % message,
                     text_match(TIP_NAME, text) and text_match(message, text, 1.0), text)

    def stage_standard_layout(self):
        # A store of its own: the new server numbers its mails from 1 again.
        store = os.path.join(self.tmp, "mail-store-standard")
        self.standard_store = store
        self.start_server(port=self.server_port, store=store)
        self.r.require("the mail server is back on its port",
                       wait_until(lambda: not self.server_refuses(), 5))
        self.m3 = alarm_moment(10, self.tick_origin)
        messages_before = len(self.log_messages())
        self.r.require("standard layout: the calendar is loaded",
                       self.save_on_disk("standard layout", lambda: write_standard_calendar(
                           self.calendar, standard_events(self.m3))))

        print("-- standard-layout alarms due at %s (%s UTC)"
              % (self.m3.strftime("%H:%M:%S"), to_utc(self.m3).strftime("%H:%M:%S")), flush=True)
        found, began = self.wait_alerts(3, self.m3)
        self.r.check("standard layout: three alert windows (a mailed alarm and a shown one of "
                     "one event, a daily series' occurrence today)", len(found) == 3,
                     "found %d" % len(found))
        self.check_on_time("standard layout", found, began, self.m3)
        self.check_places("standard layout", found)
        texts = self.read_alerts(found, "standard")
        listing = self.describe_alerts(texts)
        mailed = self.find_text(texts, AUDIT + SENT_TO + ALICE + ", " + BOB)
        text = texts[mailed][0] if mailed else ""
        self.r.check("the mailed alarm: \"%s :: Alert Sent To: %s, %s\"" % (AUDIT, ALICE, BOB),
                     mailed is not None and self.claims_sent(text)
                     and text_match(ALICE, text, 0.9) and text_match(BOB, text, 0.9)
                     and "alertnotsentto" not in normalise(text), listing)
        when = "When: " + short_time(self.m3 + datetime.timedelta(minutes=15))
        self.r.check("the mailed alarm's window gives the event's start, \"%s\" (its alarm "
                     "came 15 minutes before)" % when,
                     mailed is not None and text_match(when, text, 1.0), listing)
        shown = self.find_text(texts, AUDIT + NO_MAIL)
        self.r.check("the same event's shown alarm: \"%s%s\"" % (AUDIT, NO_MAIL),
                     shown is not None and shown != mailed, listing)
        daily = self.find_text(texts, PLANT_CHECK + NO_MAIL)
        self.r.check("the daily series fires today: \"%s%s\"" % (PLANT_CHECK, NO_MAIL),
                     daily is not None and daily not in (mailed, shown), listing)
        when = "When: " + short_time(self.m3 + datetime.timedelta(minutes=10))
        self.r.check("the series' window gives today's occurrence's start, \"%s\"" % when,
                     daily is not None and text_match(when, texts[daily][0], 1.0), listing)

        mails = read_store(store)
        listing = self.store_listing([store])
        for address in (ALICE, BOB):
            to = [m for m in mails if address in m["rcpt_tos"]]
            self.r.check("standard layout: the server received exactly one mail for %s"
                         % address, len(to) == 1, listing)
            if len(to) == 1:
                self.check_alert_mail(to[0], AUDIT, address, label="mail to %s" % address)
        self.r.check("no other mail (none for the event's guest or organiser)",
                     len(mails) == 2, listing)
        news = self.log_messages()[messages_before:]
        for address in (ALICE, BOB):
            self.r.check("standard layout: the log tells the mail to %s was sent" % address,
                         news.count("SENT ALERT EMAIL NOTIFICATION TO: %s FROM: %s"
                                    % (address.upper(), SENDER.upper())) == 1,
                         "\n".join(news))
        if mailed is not None:
            self.snooze(mailed)

    def snoozed_entries(self):
        try:
            with open(self.snooze_file, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def snooze(self, window):
        """Snoozes an alert window with its first choice, from the keyboard (Alt+S)."""
        self.desktop.focus(window)
        pressed = time.time()
        self.desktop.key("alt+s")
        self.r.check("Snooze (access letter S) closes the alert window", self.wait_gone(window, 5))
        entries = wait_until(self.snoozed_entries, 5) or []
        mine = [e for e in entries if e.get("summary") == AUDIT]
        due = None
        if len(mine) == 1:
            try:
                due = datetime.datetime.strptime(mine[0]["dueAt"], "%Y%m%d%H%M%S").timestamp()
            except (KeyError, ValueError):
                pass
        wanted = pressed + SNOOZE_MINUTES * 60
        self.r.check("the snoozed alarm is kept beside the settings, due back in %d minutes"
                     % SNOOZE_MINUTES,
                     due is not None and wanted - 2 <= due <= wanted + 3,
                     "%s\npressed at %s" % (json.dumps(entries, indent=1),
                                            time.strftime("%H:%M:%S", time.localtime(pressed))))
        self.snoozed = mine[0] if due is not None else None

    def stage_tray_answers(self):
        icon = wait_until(self.tray_icon, WINDOW_WAIT)
        self.r.require("the tray icon is still docked", icon is not None)
        self.desktop.click_at(icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2,
                              1, repeat=2)
        prefs = self.wait_window("^Preferences$")
        self.r.require("a double-click on the tray icon opens Preferences", prefs is not None)
        time.sleep(0.5)
        path = self.shot(prefs, "preferences-window.png")
        text = self.desktop.ocr(path)
        self.r.check("Preferences shows its labels and the saved server and sender",
                     all(text_match(t, text) for t in ("Calendar File:", "SMTP Server:",
                                                       "From Address:", "Test Rcpt. Address:",
                                                       "127.0.0.1:%d" % self.server_port,
                                                       SENDER)), text)
        self.docs_prefs = path

    def close_program(self, label):
        self.open_tray_menu()
        self.desktop.key("c")
        try:
            self.program.wait(timeout=EXIT_WAIT)
            ended = True
        except subprocess.TimeoutExpired:
            ended = False
        self.r.check("%s: Close (access letter C) ends the program within %d s"
                     % (label, EXIT_WAIT), ended)
        messages = self.log_messages()
        self.r.check("%s: \"SHUTTING DOWN...\" is the last log line" % label,
                     bool(messages) and messages[-1] == "SHUTTING DOWN...",
                     "\n".join(messages[-5:]))
        self.r.check("%s: the tray icon is gone" % label,
                     wait_until(lambda: self.tray_icon() is None, 5), self.desktop.tree())
        self.r.check("%s: no window of the program is left" % label,
                     wait_until(lambda: not self.program_windows(), 5))

    def stage_close(self):
        self.close_program("Close")

    def stage_snoozed_back(self):
        """The snoozed alarm after a restart. Five minutes are long for this suite: its moment
        is brought forward in the state file, as if they had passed while the program was
        away."""
        if not self.snoozed:
            self.r.check("after a restart, the snoozed alarm comes back", False,
                         "not tried: nothing was snoozed")
            return
        back_at = alarm_moment(8, time.time())
        entries = self.snoozed_entries() or []
        for e in entries:
            if e.get("summary") == AUDIT:
                e["dueAt"] = stamp(back_at)
        with open(self.snooze_file + ".tmp", "w", encoding="utf-8") as f:
            json.dump(entries, f, indent=4)
        os.replace(self.snooze_file + ".tmp", self.snooze_file)
        mails_before = len(read_store(self.standard_store))
        reloads = self.reload_count()
        self.start_program()
        self.r.require("started again, the program loads the calendar",
                       wait_until(lambda: self.reload_count() > reloads, WINDOW_WAIT),
                       "\n".join(self.log_messages()[-5:]))
        print("-- snoozed alarm due back at %s" % back_at.strftime("%H:%M:%S"), flush=True)
        found, began = self.wait_alerts(1, back_at)
        self.r.check("after the restart one window comes, and no alarm of before fires again",
                     len(found) == 1, "found %d" % len(found))
        self.check_on_time("snoozed alarm", found, began, back_at)
        texts = self.read_alerts(found, "snoozed")
        listing = self.describe_alerts(texts)
        self.r.check("the window says \"%s%s\"" % (AUDIT, REMINDER_AGAIN),
                     self.find_text(texts, AUDIT + REMINDER_AGAIN) is not None
                     and self.find_text(texts, REMINDER_AGAIN, 0.95) is not None, listing)
        self.r.check("the snoozed alarm mails nobody again",
                     len(read_store(self.standard_store)) == mails_before,
                     self.store_listing([self.standard_store]))
        left = self.snoozed_entries()
        self.r.check("the alarm is no longer kept as snoozed",
                     left is not None and not any(e.get("summary") == AUDIT for e in left),
                     json.dumps(left, indent=1))
        self.close_program("Close after the restart")

    # ================================================================ run

    def store_listing(self, stores=None):
        lines = []
        for store in stores or self.stores:
            for m in read_store(store):
                subject = [h for h in m["content"].split("\r\n") if h.startswith("Subject:")]
                lines.append("%s/%s  from %s  to %s  %s" % (
                    os.path.basename(store), m["file"], m["mail_from"],
                    ",".join(m["rcpt_tos"]), subject[0] if subject else ""))
        return "\n".join(lines) or "(no mail stored)"

    def report_failure(self):
        print("\n---- brindlecap.log ----")
        try:
            with open(self.log, "rb") as f:
                print(f.read().decode("latin-1").rstrip())
        except OSError:
            print("(no log file)")
        print("---- program output: %s" % os.path.join(self.out, "program-output.txt"))
        print("---- screenshots ----")
        for p in self.shots:
            print(p)
        print("---- mail server store (%s) ----" % ", ".join(self.stores))
        print(self.store_listing())

    def keep_artefacts(self):
        for src in (self.log, self.settings, self.calendar, self.snooze_file):
            if src and os.path.exists(src):
                shutil.copyfile(src, os.path.join(self.out, os.path.basename(src)))
        for store in self.stores:
            if os.path.isdir(store):
                shutil.copytree(store, os.path.join(self.out, os.path.basename(store)),
                                dirs_exist_ok=True)

    def stages(self):
        """The stages in their order, each with its name."""
        return [
            ("first use", self.stage_first_use),
            ("first alarms", self.stage_first_alarms),
            ("server stopped, calendar saved on disk", self.stage_edit_on_disk),
            ("Reload Calendar from the tray menu", self.stage_menu_reload),
            ("standard-layout calendar", self.stage_standard_layout),
            ("tray answers", self.stage_tray_answers),
            ("Close", self.stage_close),
            ("started again: the snoozed alarm", self.stage_snoozed_back),
        ]

    def ends_program(self, stage):
        """Whether the program is meant to have ended after `stage`."""
        return stage in (self.stage_close, self.stage_snoozed_back)

    def after_failed_stage(self, stage):
        """Called when a stage stopped; True to go on with the next. Without a saved first
        use the rest would only fail again, so the settings file stands in for it."""
        if stage == self.stage_first_use:
            self.recover_with_settings_file()
        return True

    # What the suite's folder holds, named where it is kept after a failure.
    KEPT_FOLDER = "program folder"

    def run(self):
        started = time.monotonic()
        try:
            self.setup()
            for name, stage in self.stages():
                print("== %s (at %.0f s)" % (name, time.monotonic() - started), flush=True)
                try:
                    stage()
                except StageFailed as e:
                    print("   (stage stopped: %s)" % e, flush=True)
                    if not self.after_failed_stage(stage):
                        break
                except (DesktopError, OSError, subprocess.SubprocessError) as e:
                    self.r.check("stage '%s' ran to its end" % name, False,
                                 "".join(traceback.format_exception(e)))
                    if not self.after_failed_stage(stage):
                        break
                if not self.program_alive() and not self.ends_program(stage):
                    self.r.check("the program is still running after '%s'" % name, False,
                                 "exit code %s" % self.program.poll())
                    break
        except StageFailed as e:
            print("   (suite stopped: %s)" % e, flush=True)
        except (KeyboardInterrupt, SystemExit) as e:
            self.r.check("the suite ran to its end without being stopped from outside", False,
                         repr(e))
        except Exception as e:  # the harness itself broke: still clean up and count it
            self.r.check("the suite's own machinery works", False,
                         "".join(traceback.format_exception(e)))
        finally:
            self.cleanup()
            if self.tmp:
                self.keep_artefacts()
        if self.r.failed:
            self.report_failure()
        elif os.environ.get("BRINDLECAP_UPDATE_DOCS") == "1":
            self.save_docs()
        if self.tmp and not self.r.failed:
            shutil.rmtree(self.tmp, ignore_errors=True)
        elif self.tmp:
            print("%s kept: %s" % (self.KEPT_FOLDER, self.tmp))
        print("output folder: %s" % self.out)
        print("took %.0f s" % (time.monotonic() - started))
        print("%d passed, %d failed" % (self.r.passed, len(self.r.failed)))
        return 0 if not self.r.failed and self.r.passed > 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, help="the brindlecap executable to copy")
    parser.add_argument("--out", required=True, help="folder for screenshots and artefacts")
    args = parser.parse_args()
    if not os.access(args.binary, os.X_OK):
        print("no executable at %s" % args.binary)
        print("0 passed, 1 failed")
        return 1
    # A stop from outside still runs the clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    return Suite(args.binary, args.out).run()


if __name__ == "__main__":
    sys.exit(main())
