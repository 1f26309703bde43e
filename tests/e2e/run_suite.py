#!/usr/bin/python3
"""End-to-end suite: the real brindlecap, driven as a user drives it.

On this machine alone it starts a virtual X display (Xvfb) with a tray host
(trayer), a real SMTP server on 127.0.0.1 and a copy of the brindlecap
executable in a folder of its own (its settings, log and lock live next to it).
Then it goes through one run of the program:

  1. first use: the first-use message, the Preferences window filled in with
     the keyboard and Browse, Save;
  2. three alarms in one minute: one without an address, one mailed, one that
     the server refuses with "Relaying denied";
  3. the server taken away, the calendar file changed, Reload Calendar from the
     tray menu;
  4. the next minute: the new alarms fire, the mail failure is logged;
  5. the server back, the calendar rewritten in the standard layout (folded
     lines, UTC times, a daily series begun days ago, one event with a mailed
     alarm for two recipients and a shown one), Reload Calendar; the next
     minute: three windows, one mail for each recipient;
  6. the tray still answers (double-click opens Preferences);
  7. Close from the tray menu.

The suite and the program run in a time zone away from UTC, so that a UTC time
read as local time shows.

It prints one line per check and closes with "N passed, N failed".

    run_suite.py --binary build/app/brindlecap --out build/e2e-output
"""

import argparse
import datetime
import email
import email.utils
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

from calendar_file import (Alarm, StandardAlarm, StandardEvent, next_minute, to_utc,  # noqa: E402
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

# Half an hour off UTC and no summer time: a UTC time taken for local time, or an offset
# rounded to the hour, moves an alarm out of its minute.
SUITE_ZONE = "Asia/Kolkata"

# TEXT escapes in its SUMMARY, and a share's path: its doubled backslash would come back
# single from a writer that did not escape it.
AUDIT = "Vendor audit; rooms, badges, \\\\nas01\\plans"
PLANT_CHECK = "Daily plant check"

ALERT_TITLE = "^Alert Notification$"
RELAY_TEXT = "Mail server responded: Relaying Denied - Your message was most likely not sent."
NO_MAIL = " :: No E-Mail Alert Specified"
SENT_TO = " :: Alert Sent To: "
NOT_SENT_TO = " :: Alert NOT Sent To: "

WINDOW_WAIT = 10       # seconds for a window to come or go
ALARM_SLACK = 75       # seconds after the alarm minute's start
EXIT_WAIT = 15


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
ALERT_SIZE = (4545 // TWIPS_PER_PIXEL, 2430 // TWIPS_PER_PIXEL)


def first_alarms(minute):
    """Three alarms in one minute: no address, an address, an address the server refuses."""
    return [
        Alarm("Dentist visit", minute),
        Alarm("Team review", minute, address=ALICE),
        Alarm("Budget call", minute, address=MALLORY, unit="H"),
    ]


def standard_events(minute):
    """The standard-layout calendar's events, all due at `minute`: one with a mailed alarm for
    two recipients and a shown one beside it, and a daily series begun three days ago."""
    audit = StandardEvent(
        AUDIT, minute + datetime.timedelta(minutes=15), guests=[CAROL],
        location="Building 4, room 2",
        description="Walk-through with the vendor; bring the visitor badges, the parking "
                    "permits and the signed checklist from last quarter.",
        alarms=[StandardAlarm("EMAIL", before=datetime.timedelta(minutes=15),
                              attendees=[ALICE, BOB]),
                StandardAlarm("DISPLAY", at=minute)])
    # Three days back on the UTC clock, so that today's occurrence lies at the same UTC time
    # whatever summer time did in between.
    first = to_utc(minute + datetime.timedelta(minutes=10)) - datetime.timedelta(days=3)
    daily = StandardEvent(PLANT_CHECK, first, minutes=20, rrule="FREQ=DAILY",
                          alarms=[StandardAlarm("DISPLAY", before=datetime.timedelta(minutes=10))])
    return [audit, daily]


def wait_for_early_second(latest=33):
    """Sleeps (at most half a minute) until the present second of the minute is <= latest."""
    second = datetime.datetime.now().second
    if second > latest:
        time.sleep(60 - second + 0.5)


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
        return ok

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
        self.alerts_seen = {}      # window id -> OCR text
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

        # The minute check ticks a minute after Save, at the same second of the minute.
        # Saving early in a minute puts the alarms at the next minute boundary, at least
        # 20 s ahead, and lets the very first tick fire them.
        wait_for_early_second()
        self.m1 = next_minute(datetime.datetime.now() + datetime.timedelta(seconds=20))
        self.first_alarms = first_alarms(self.m1)
        write_calendar(self.calendar, self.first_alarms)
        self.desktop.click_in(prefs, *SAVE)
        self.saved_at = datetime.datetime.now()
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

    def recover_with_settings_file(self):
        """Puts the program into its running state without the Preferences window, so that
        the rest of the suite still says something when first use is broken."""
        print("-- first use failed; starting again from a settings file written directly",
              flush=True)
        stop_process(self.program)
        with open(self.settings, "wb") as f:
            f.write(("%s\r\n127.0.0.1:%d\r\n%s\r\n" % (self.calendar, self.server_port,
                                                       SENDER)).encode())
        wait_for_early_second()
        self.m1 = next_minute(datetime.datetime.now() + datetime.timedelta(seconds=20))
        self.first_alarms = first_alarms(self.m1)
        write_calendar(self.calendar, self.first_alarms)
        reloads = self.log_messages().count("RELOADED CALENDAR DATA INTO MEMORY")
        self.start_program()
        self.saved_at = datetime.datetime.now()
        self.r.require("started with a settings file, the program loads the calendar",
                       wait_until(lambda: self.log_messages().count(
                           "RELOADED CALENDAR DATA INTO MEMORY") > reloads, WINDOW_WAIT),
                       "\n".join(self.log_messages()))

    def wait_alerts(self, count, minute):
        """Waits for `count` alert windows in all, at most until `minute` + ALARM_SLACK s.
        Returns the new windows with the time each was first seen."""
        first_seen = {}
        deadline_wall = minute + datetime.timedelta(seconds=ALARM_SLACK)
        while True:
            now = datetime.datetime.now()
            for w in self.desktop.search(name=ALERT_TITLE):
                if w not in self.alerts_seen and w not in first_seen:
                    first_seen[w] = now
            if len(self.alerts_seen) + len(first_seen) >= count or now >= deadline_wall:
                break
            if not self.program_alive():
                break
            time.sleep(0.5)
        # Anything more that the same tick opens comes right after.
        time.sleep(3)
        now = datetime.datetime.now()
        for w in self.desktop.search(name=ALERT_TITLE):
            if w not in self.alerts_seen and w not in first_seen:
                first_seen[w] = now
        return first_seen

    def read_alerts(self, windows, tag):
        """Checks the place and size of new alert windows, moves each to a place of its own
        and reads its text."""
        texts = {}
        for w in sorted(windows):
            x, y, width, height = self.desktop.geometry(w)
            index = len(self.alerts_seen)
            self.r.check("alert window %d has a client area of 4545 x 2430 twips" % (index + 1),
                         (width, height) == ALERT_SIZE, "size %dx%d" % (width, height))
            cx, cy = x + width / 2, y + height / 2
            self.r.check("alert window %d opens centred on the screen" % (index + 1),
                         abs(cx - self.desktop.width / 2) <= 30
                         and abs(cy - self.desktop.height / 2) <= 30,
                         "placed at %d,%d" % (x, y))
            # Four to a row, two rows below the centre; later ones over windows already read.
            self.desktop.move(w, 16 + (index % 4) * (ALERT_SIZE[0] + 12),
                              560 + (index // 4 % 2) * (ALERT_SIZE[1] + 40))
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

    def in_minute(self, seen, minute):
        return minute - datetime.timedelta(seconds=1) <= seen \
            <= minute + datetime.timedelta(seconds=62)

    def describe_alerts(self, texts):
        return "\n".join("%s: %s" % (os.path.basename(p), " ".join(t.split()))
                         for t, p in texts.values())

    def stage_first_minute(self):
        lead = (self.m1 - self.saved_at).total_seconds()
        print("-- alarms due at %s (%.0f s after Save)" % (self.m1.strftime("%H:%M"), lead),
              flush=True)
        seen = self.wait_alerts(4, self.m1)
        self.r.check("at the alarm minute: four alert windows (three alarms, one relaying "
                     "refusal)", len(seen) == 4, "found %d" % len(seen))
        self.r.check("the alert windows opened within the alarm's minute",
                     seen and all(self.in_minute(t, self.m1) for t in seen.values()),
                     "\n".join("%s first seen %s" % (w, t.strftime("%H:%M:%S"))
                               for w, t in seen.items()))
        texts = self.read_alerts(seen, "first")
        listing = self.describe_alerts(texts)
        for w, (t, p) in texts.items():
            if not (text_match("Brindlecap Alert Notification", t) and text_match("Alert Summary", t)):
                self.r.check("alert window %s shows its heading and the \"Alert Summary\" frame"
                             % os.path.basename(p), False, t)
                break
        else:
            self.r.check("every alert window shows its heading and the \"Alert Summary\" frame",
                         bool(texts), listing)

        w = self.find_text(texts, "Dentist visit" + NO_MAIL)
        self.r.check("alarm without an address: \"Dentist visit :: No E-Mail Alert Specified\"",
                     w is not None, listing)
        w = self.find_text(texts, "Team review" + SENT_TO + ALICE)
        ok = w is not None and self.claims_sent(texts[w][0])
        self.r.check("alarm with an address: \"Team review :: Alert Sent To: %s\"" % ALICE, ok,
                     listing)
        if ok:
            self.docs_alert = texts[w][1]
            shutil.copyfile(texts[w][1], os.path.join(self.out, "alert-window.png"))
        w = self.find_text(texts, RELAY_TEXT)
        self.r.check("refused recipient: the relaying-denied window", w is not None, listing)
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

    def stage_reload(self):
        self.stop_server()
        self.r.check("the mail server is stopped (connections refused)",
                     wait_until(self.server_refuses, 5))
        # The reload comes within seconds; the new alarms need only lie after it.
        self.m2 = next_minute(datetime.datetime.now() + datetime.timedelta(seconds=12))
        self.second_alarms = [
            Alarm("Offline backup", self.m2, address=BOB, kind="task"),
            Alarm("Reloaded standup", self.m2),
        ]
        write_calendar(self.calendar, self.first_alarms + self.second_alarms)
        reloads = self.log_messages().count("RELOADED CALENDAR DATA INTO MEMORY")
        menu = self.open_tray_menu()
        text = self.desktop.ocr(self.shot(menu, "tray-menu.png"))
        self.r.check("the tray menu lists Close, Reload Calendar and Preferences",
                     all(text_match(t, text) for t in ("Close", "Reload Calendar", "Preferences")),
                     text)
        self.desktop.key("r")
        self.reloaded = wait_until(lambda: self.log_messages().count(
            "RELOADED CALENDAR DATA INTO MEMORY") > reloads, WINDOW_WAIT)
        self.r.check("Reload Calendar (access letter R) adds a RELOADED line to the log",
                     self.reloaded, "\n".join(self.log_messages()))
        self.r.check("the tray menu closes after the command", self.wait_gone(menu))

    def stage_second_minute(self):
        if not self.reloaded:
            self.r.check("the alarms added to the file fire after Reload Calendar", False,
                         "not tried: the reload did not happen")
            return
        print("-- new alarms due at %s" % self.m2.strftime("%H:%M"), flush=True)
        before = len(self.alerts_seen)
        seen = self.wait_alerts(before + 2, self.m2)
        self.r.check("after the reload, the two new alarms open two windows (server down)",
                     len(seen) == 2, "found %d" % len(seen))
        self.r.check("they opened within the alarm's minute",
                     seen and all(self.in_minute(t, self.m2) for t in seen.values()),
                     "\n".join("%s first seen %s" % (w, t.strftime("%H:%M:%S"))
                               for w, t in seen.items()))
        texts = self.read_alerts(seen, "second")
        listing = self.describe_alerts(texts)
        w = self.find_text(texts, "Reloaded standup" + NO_MAIL)
        self.r.check("the reloaded alarm: \"Reloaded standup :: No E-Mail Alert Specified\"",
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

    def stage_standard_layout(self):
        # A store of its own: the new server numbers its mails from 1 again.
        store = os.path.join(self.tmp, "mail-store-standard")
        self.start_server(port=self.server_port, store=store)
        self.r.require("the mail server is back on its port",
                       wait_until(lambda: not self.server_refuses(), 5))
        self.m3 = next_minute(datetime.datetime.now() + datetime.timedelta(seconds=12))
        write_standard_calendar(self.calendar, standard_events(self.m3))
        messages_before = len(self.log_messages())
        reloads = self.log_messages().count("RELOADED CALENDAR DATA INTO MEMORY")
        menu = self.open_tray_menu()
        self.desktop.key("r")
        reloaded = wait_until(lambda: self.log_messages().count(
            "RELOADED CALENDAR DATA INTO MEMORY") > reloads, WINDOW_WAIT)
        self.r.require("Reload Calendar loads the calendar in the standard layout", reloaded,
                       "\n".join(self.log_messages()))
        self.wait_gone(menu)

        print("-- standard-layout alarms due at %s (%s UTC)"
              % (self.m3.strftime("%H:%M"), to_utc(self.m3).strftime("%H:%M")), flush=True)
        before = len(self.alerts_seen)
        seen = self.wait_alerts(before + 3, self.m3)
        self.r.check("standard layout: three alert windows (a mailed alarm and a shown one of "
                     "one event, a daily series' occurrence today)", len(seen) == 3,
                     "found %d" % len(seen))
        times = "\n".join("%s first seen %s" % (w, t.strftime("%H:%M:%S"))
                          for w, t in seen.items())
        self.r.check("standard layout: they opened within the alarm's minute",
                     seen and all(self.in_minute(t, self.m3) for t in seen.values()), times)
        # The minute's slack reaches into the next check; an alarm a minute late shows only
        # as a window that comes a check after the others.
        self.r.check("standard layout: all three came at one minute check",
                     len(seen) == 3
                     and (max(seen.values()) - min(seen.values())).total_seconds() <= 30,
                     times)
        texts = self.read_alerts(seen, "standard")
        listing = self.describe_alerts(texts)
        mailed = self.find_text(texts, AUDIT + SENT_TO + ALICE + ", " + BOB)
        text = texts[mailed][0] if mailed else ""
        self.r.check("the mailed alarm: \"%s :: Alert Sent To: %s, %s\"" % (AUDIT, ALICE, BOB),
                     mailed is not None and self.claims_sent(text)
                     and text_match(ALICE, text, 0.9) and text_match(BOB, text, 0.9)
                     and "alertnotsentto" not in normalise(text), listing)
        shown = self.find_text(texts, AUDIT + NO_MAIL)
        self.r.check("the same event's shown alarm: \"%s%s\"" % (AUDIT, NO_MAIL),
                     shown is not None and shown != mailed, listing)
        daily = self.find_text(texts, PLANT_CHECK + NO_MAIL)
        self.r.check("the daily series fires today: \"%s%s\"" % (PLANT_CHECK, NO_MAIL),
                     daily is not None and daily not in (mailed, shown), listing)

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

    def stage_close(self):
        menu = self.open_tray_menu()
        self.desktop.key("c")
        try:
            self.program.wait(timeout=EXIT_WAIT)
            ended = True
        except subprocess.TimeoutExpired:
            ended = False
        self.r.check("Close (access letter C) ends the program within %d s" % EXIT_WAIT, ended)
        messages = self.log_messages()
        self.r.check("\"SHUTTING DOWN...\" is the last log line",
                     bool(messages) and messages[-1] == "SHUTTING DOWN...",
                     "\n".join(messages[-5:]))
        self.r.check("the tray icon is gone",
                     wait_until(lambda: self.tray_icon() is None, 5), self.desktop.tree())
        self.r.check("no window of the program is left",
                     wait_until(lambda: not self.program_windows(), 5))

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
        for src in (self.log, self.settings, self.calendar):
            if src and os.path.exists(src):
                shutil.copyfile(src, os.path.join(self.out, os.path.basename(src)))
        for store in self.stores:
            if os.path.isdir(store):
                shutil.copytree(store, os.path.join(self.out, os.path.basename(store)),
                                dirs_exist_ok=True)

    def run(self):
        started = time.monotonic()
        stages = [
            ("first use", self.stage_first_use),
            ("first alarm minute", self.stage_first_minute),
            ("server stopped, calendar changed, Reload Calendar", self.stage_reload),
            ("second alarm minute", self.stage_second_minute),
            ("standard-layout calendar", self.stage_standard_layout),
            ("tray answers", self.stage_tray_answers),
            ("Close", self.stage_close),
        ]
        try:
            self.setup()
            for name, stage in stages:
                print("== %s (at %.0f s)" % (name, time.monotonic() - started), flush=True)
                try:
                    stage()
                except StageFailed as e:
                    print("   (stage stopped: %s)" % e, flush=True)
                    if stage == self.stage_first_use:
                        self.recover_with_settings_file()
                except (DesktopError, OSError, subprocess.SubprocessError) as e:
                    self.r.check("stage '%s' ran to its end" % name, False,
                                 "".join(traceback.format_exception(e)))
                    if stage == self.stage_first_use:
                        self.recover_with_settings_file()
                if not self.program_alive() and stage != self.stage_close:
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
            print("program folder kept: %s" % self.tmp)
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
