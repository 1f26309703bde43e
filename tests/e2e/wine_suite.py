#!/usr/bin/python3
"""End-to-end check of the Windows package: brindlecap.exe under Wine, driven as a user
drives it.

The program folder is the unpacked zip (scripts/wine-e2e.sh unpacks it into a fresh
folder). The suite gives it a fresh Wine prefix, a virtual X display (Xvfb) with a tray
host (trayer; Wine docks its notification-area icons there by XEmbed) and a real SMTP
server on 127.0.0.1, then goes through one run of the program:

  1. first use: the first-use message box, OK, the Preferences window;
  2. the settings typed in (the calendar file as a Windows path through Browse, the SMTP
     server, the sender), Save: brindlecap.txt beside the exe, three CR LF lines;
  3. an alarm with an address at the next minute: its alert window, its mail at the
     server, the SENT line in the log beside the exe;
  4. Close from the tray menu: the program ends, "SHUTTING DOWN..." is the last log line.

Each window (first-use box, Preferences, alert window, tray menu) is kept as a screenshot
in the output folder. The prompts, the log and the run's helpers are those of the Linux
suite (harness.py, suite_constants.py, desktop.py, mail_server.py, calendar_file.py).

It prints one line per check and closes with "N passed, N failed".

    wine_suite.py --program-dir DIR --out DIR

WINEDEBUG, when set, is passed on to Wine (default -all). The program's output (Qt's
warnings, Wine's messages) goes to program-output.txt in the output folder, that of the
prefix's set-up to wine-output.txt.
"""

import argparse
import datetime
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source folder clean

from calendar_file import Alarm, write_calendar  # noqa: E402
from desktop import stop_process, text_match, wait_until  # noqa: E402
from mail_server import read_store  # noqa: E402
from harness import Suite  # noqa: E402
from moments import alarm_moment  # noqa: E402
from suite_constants import (ALERT_MIN_HEIGHT, ALERT_WIDTH, ALICE, BROWSE,  # noqa: E402
                             FROM_BOX, PREFS_SIZE, PREFS_TWIPS, SAVE, SENDER, SENT_TO,
                             SMTP_BOX, WINDOW_WAIT)
from wine_prefix import WinePrefix  # noqa: E402

EXE = "brindlecap.exe"
# The calendar lives on the prefix's drive C:, so that the program is given a Windows path
# of the ordinary kind rather than one through Wine's Z: view of the whole Linux tree.
CALENDAR_DIR = "Calendars"
CALENDAR_WINDOWS_PATH = "C:\\Calendars\\personal.ics"
SUMMARY = "Team review"

# A Wine program's first window waits for the prefix's desktop process and the tray to
# come up; later windows come as fast as on Linux.
FIRST_WINDOW_WAIT = 45
MENU_WAIT = 8
EXIT_WAIT = 20

class WineSuite(WinePrefix, Suite):
    """The Linux suite's plumbing (server, log, screenshots, alert and mail checks) with the
    program run by Wine from the package's folder."""

    def __init__(self, program_dir, out):
        super().__init__(os.path.join(program_dir, EXE), out)
        self.prog_dir = os.path.abspath(program_dir)
        self.prefix = None
        self.wine_output = None
        # Where this copy keeps its settings and its log, as the checks name it.
        self.files_place = self.log_place = "beside the exe"

    # ================================================================ plumbing

    def setup(self):
        self.make_folders("brindlecap-wine-e2e-")
        self.exe = self.binary
        self.settings = os.path.join(self.prog_dir, "brindlecap.txt")
        self.log = os.path.join(self.prog_dir, "brindlecap.log")
        self.calendar = os.path.join(self.prefix, "drive_c", CALENDAR_DIR, "personal.ics")
        print("program folder: %s" % self.prog_dir, flush=True)
        leftovers = [n for n in ("brindlecap.txt", "brindlecap.log", "brindlecap.lock")
                     if os.path.exists(os.path.join(self.prog_dir, n))]
        self.r.require("the program folder is fresh: %s from the package, no settings or log"
                       % EXE, os.path.isfile(self.exe) and not leftovers,
                       "missing %s" % self.exe if not os.path.isfile(self.exe)
                       else "left over: %s" % ", ".join(leftovers))
        self.start_wine_desktop([CALENDAR_DIR])
        self.start_server()

    def cleanup(self):
        stop_process(self.program)
        self.stop_server()
        self.close_wine_desktop()

    def start_program(self):
        self.program = subprocess.Popen(
            ["wine", self.exe], cwd=self.prog_dir, env=self.wine_env(),
            stdin=subprocess.DEVNULL,
            stdout=open(os.path.join(self.out, "program-output.txt"), "a"),
            stderr=subprocess.STDOUT, start_new_session=True)

    def tray_icon(self):
        # Wine's desktop process (explorer.exe) owns the icon windows it docks in the tray.
        icons = self.desktop.docked_icons("explorer.exe")
        return icons[0] if icons else None

    def open_tray_menu(self):
        """Right-clicks the docked icon; returns the menu's window. The first menu of a run
        can take seconds to come under Wine; a click that brought none is repeated."""
        icon = wait_until(self.tray_icon, WINDOW_WAIT)
        self.r.require("the tray icon is docked in the tray host", icon is not None,
                       self.desktop.tree())
        before = self.program_windows()
        menu = []
        for attempt in range(3):
            # From elsewhere onto the icon each time, as a hand comes to it.
            self.desktop.xdotool("mousemove", "--sync", self.desktop.width // 2, 700)
            self.desktop.click_at(icon["x"] + icon["width"] // 2,
                                  icon["y"] + icon["height"] // 2, 3)
            menu = wait_until(lambda: sorted(self.program_windows() - before), MENU_WAIT)
            if menu:
                break
            self.shot_root("tray-no-menu-%d.png" % (attempt + 1))
        self.r.require("a right click on the tray icon opens a menu", bool(menu),
                       self.desktop.tree())
        return menu[0]

    def shot_root(self, name):
        path = os.path.join(self.out, name)
        self.desktop.run(["/usr/bin/import", "-window", "root", path])
        self.shots.append(path)

    def read_alerts(self, windows, tag):
        """Checks the width and place of new alert windows and reads their text. The height
        grows with what the window holds below the summary (the event's time, the snooze
        row), so only its least is fixed: the classic client area's."""
        texts = {}
        for w in sorted(windows):
            x, y, width, height = self.desktop.geometry(w)
            index = len(self.alerts_seen)
            self.r.check("alert window %d is 4545 twips (%d px) wide and at least 2430 twips "
                         "(%d px) high" % (index + 1, ALERT_WIDTH, ALERT_MIN_HEIGHT),
                         width == ALERT_WIDTH and height >= ALERT_MIN_HEIGHT,
                         "size %dx%d" % (width, height))
            cx, cy = x + width / 2, y + height / 2
            self.r.check("alert window %d opens centred on the screen" % (index + 1),
                         abs(cx - self.desktop.width / 2) <= 30
                         and abs(cy - self.desktop.height / 2) <= 30,
                         "placed at %d,%d" % (x, y))
            path = self.shot(w, "alert-%s-%d.png" % (tag, index + 1))
            texts[w] = (self.desktop.ocr(path), path)
            self.alerts_seen[w] = texts[w][0]
        return texts

    def log_stamps(self):
        """The time stamps of the log's lines, as written."""
        try:
            with open(self.log, "rb") as f:
                text = f.read().decode("latin-1")
        except OSError:
            return []
        return [line[1:line.index("]")] for line in text.splitlines()
                if line.startswith("[") and "]" in line]

    def save_docs(self):
        docs = os.path.join(os.path.dirname(os.path.dirname(HERE)), "docs")
        for src, name in ((self.docs_alert, "windows-alert-window.png"),
                          (self.docs_prefs, "windows-preferences-window.png")):
            if src:
                shutil.copyfile(src, os.path.join(docs, name))
                print("updated docs/%s" % name, flush=True)

    # ================================================================ stages

    def stage_first_use(self):
        self.start_program()
        self.meet_first_use()

    def meet_first_use(self):
        """The first-use message box of a program started with no settings, OK, and the
        Preferences window it opens (left in self.prefs)."""
        box = self.wait_window("^Brindlecap$", timeout=FIRST_WINDOW_WAIT)
        self.r.require("first use: %s under Wine shows a message box titled \"Brindlecap\""
                       % EXE, box is not None,
                       "exit code %s; windows:\n%s" % (self.program.poll(), self.desktop.tree()))
        text = self.desktop.ocr(self.shot(box, "first-use-message.png"))
        self.r.check("first use: the message says \"First Time Use:\" and asks for the "
                     "calendar data file",
                     text_match("First Time Use:", text)
                     and text_match("You must first set your calendar data file.", text), text)
        self.r.check("first use: Preferences waits until the message is dismissed",
                     not self.desktop.search(name="^Preferences$"))
        self.desktop.focus(box)
        self.desktop.key("Return")
        self.r.check("first use: Return (OK) dismisses the message", self.wait_gone(box))
        prefs = self.wait_window("^Preferences$")
        self.r.require("first use: OK opens the Preferences window", prefs is not None,
                       self.desktop.tree())
        self.prefs = prefs
        geo = self.desktop.geometry(prefs)
        self.r.check("Preferences window is %d x %d twips (%d x %d px)"
                     % (PREFS_TWIPS + PREFS_SIZE),
                     geo[2:] == PREFS_SIZE, "geometry %s" % (geo,))

    def stage_settings(self):
        prefs = self.prefs
        server = "127.0.0.1:%d" % self.server_port
        # The file exists before it is chosen; it gets its alarm right before Save.
        write_calendar(self.calendar, [])
        before = self.program_windows()
        self.desktop.click_in(prefs, *BROWSE)
        dialog = wait_until(lambda: sorted(self.program_windows() - before), WINDOW_WAIT)
        self.r.require("Browse opens a file dialog", bool(dialog), self.desktop.tree())
        dialog = dialog[0]
        self.desktop.focus(dialog)
        self.desktop.type_text(CALENDAR_WINDOWS_PATH)
        self.desktop.key("Return")
        self.r.check("the file dialog takes the typed Windows path and closes",
                     self.wait_gone(dialog))
        # Wine hands the keyboard back to the Preferences window a moment after the dialog is
        # gone; keys typed before that are lost. The chosen path in its box says the window has
        # taken the dialog's answer, and the focus is asked for before the first key.
        self.read_window(prefs, "preferences-file-chosen.png",
                         lambda text: text_match(CALENDAR_WINDOWS_PATH, text))
        self.desktop.focus(prefs)
        self.desktop.click_in(prefs, *SMTP_BOX)
        self.desktop.type_text(server)
        self.desktop.click_in(prefs, *FROM_BOX)
        self.desktop.type_text(SENDER)
        settings = (CALENDAR_WINDOWS_PATH, server, SENDER)
        labels = ("Calendar File:", "SMTP Server:", "From Address:", "Browse", "Save", "Cancel")
        path, text = self.read_window(prefs, "preferences-filled.png",
                                      lambda text: all(text_match(t, text)
                                                       for t in settings + labels))
        self.r.check("Preferences shows the chosen file, the server and the sender",
                     all(text_match(t, text) for t in settings), text)
        self.r.check("Preferences shows its labels and buttons",
                     all(text_match(t, text) for t in labels), text)
        self.docs_prefs = path

        write_calendar(self.calendar, self.alarms_saved_with_settings())
        self.desktop.click_in(prefs, *SAVE)
        self.saved_at = datetime.datetime.now()
        self.r.check("Save closes the Preferences window", self.wait_gone(prefs))

        expected = ("%s\r\n%s\r\n%s\r\n" % (CALENDAR_WINDOWS_PATH, server, SENDER)).encode()
        got = wait_until(lambda: os.path.exists(self.settings)
                         and open(self.settings, "rb").read() == expected, 5)
        actual = open(self.settings, "rb").read() if os.path.exists(self.settings) else None
        self.r.require("brindlecap.txt %s holds exactly the three lines, each ending in "
                       "CR LF" % self.files_place, got,
                       "expected %r\nactual   %r" % (expected, actual))
        wanted = ["BRINDLECAP STARTED", "UPDATED CALENDAR FILE PREFERENCE SUCCESSFULLY",
                  "RELOADED CALENDAR DATA INTO MEMORY"]
        ok = wait_until(lambda: self.log_messages() == wanted, 5)
        self.r.check("the log %s holds STARTED, UPDATED ... PREFERENCE, RELOADED"
                     % self.log_place, ok, "\n".join(self.log_messages()))
        with open(self.log, "rb") as f:
            raw = f.read()
        self.r.check("the log's lines end in CR LF",
                     raw.endswith(b"\r\n") and raw.count(b"\n") == raw.count(b"\r\n"),
                     repr(raw[-200:]))
        # The stamp is the local time as Windows has it: Wine's zone is the suite's.
        stamps = self.log_stamps()
        try:
            last = datetime.datetime.strptime(stamps[-1], "%m/%d/%Y %I:%M:%S %p")
            ok = abs((datetime.datetime.now() - last).total_seconds()) <= 90
            detail = "last stamp %s, now %s" % (stamps[-1], datetime.datetime.now())
        except (IndexError, ValueError) as e:
            ok, detail = False, "stamps %r: %s" % (stamps, e)
        self.r.check("the log's time stamps are the local time of the suite's zone", ok, detail)

    def alarms_saved_with_settings(self):
        """The calendar's alarms as Save reads it. The alarm comes 25 s after Save, half a
        minute away from the minute check that ticks every 60 s from Save: only the timer
        aimed at its moment is on time."""
        self.m1 = alarm_moment(25, time.time())
        return [Alarm(SUMMARY, self.m1, address=ALICE)]

    def stage_alarm(self):
        lead = (self.m1 - self.saved_at).total_seconds()
        print("-- alarm due at %s (%.0f s after Save)" % (self.m1.strftime("%H:%M:%S"), lead),
              flush=True)
        seen, began = self.wait_alerts(1, self.m1)
        self.r.require("at the alarm minute an alert window opens", len(seen) >= 1,
                       "found none; windows:\n%s" % self.desktop.tree())
        self.r.check("exactly one alert window", len(seen) == 1, "found %d" % len(seen))
        self.check_on_time("the alarm", seen, began, self.m1)
        texts = self.read_alerts(seen, "wine")
        listing = self.describe_alerts(texts)
        w = self.find_text(texts, SUMMARY + SENT_TO + ALICE)
        ok = w is not None and self.claims_sent(texts[w][0]) \
            and text_match("Brindlecap Alert Notification", texts[w][0])
        self.r.check("the alert window: \"Brindlecap Alert Notification\", \"%s%s%s\""
                     % (SUMMARY, SENT_TO, ALICE), ok, listing)
        if ok:
            self.docs_alert = texts[w][1]
            shutil.copyfile(texts[w][1], os.path.join(self.out, "alert-window.png"))

        mails = wait_until(lambda: read_store(self.store), 5)
        self.r.check("the server received exactly one mail, for %s" % ALICE,
                     len(mails) == 1 and mails[0]["rcpt_tos"] == [ALICE], self.store_listing())
        if mails:
            self.check_alert_mail(mails[0], SUMMARY, ALICE)
        line = "SENT ALERT EMAIL NOTIFICATION TO: %s FROM: %s" % (ALICE.upper(), SENDER.upper())
        self.r.check("the log beside the exe says: %s" % line,
                     wait_until(lambda: line in self.log_messages(), 5),
                     "\n".join(self.log_messages()))

    def stage_close(self):
        menu = self.open_tray_menu()
        items = ("Close", "Reload Calendar", "Preferences")
        # Wine maps the menu's window before it paints its items; on a busy machine a shot
        # taken at once shows an empty box, so the menu is read until its items show.
        seen = {"text": ""}

        def lists_items():
            seen["text"] = self.desktop.ocr(self.shot(menu, "tray-menu.png"))
            return all(text_match(t, seen["text"]) for t in items)

        self.r.check("the tray menu lists Close, Reload Calendar and Preferences",
                     wait_until(lists_items, 5, interval=0.5), seen["text"])
        self.desktop.key("c")
        try:
            self.program.wait(timeout=EXIT_WAIT)
            ended = True
        except subprocess.TimeoutExpired:
            ended = False
        self.r.check("Close (access letter C) ends the program within %d s" % EXIT_WAIT, ended,
                     self.desktop.tree())
        if ended:
            self.r.check("the program's exit code is 0", self.program.returncode == 0,
                         "exit code %s" % self.program.returncode)
        messages = self.log_messages()
        self.r.check("\"SHUTTING DOWN...\" is the last log line",
                     bool(messages) and messages[-1] == "SHUTTING DOWN...",
                     "\n".join(messages[-5:]))
        self.r.check("the tray icon is gone",
                     wait_until(lambda: self.tray_icon() is None, 5), self.desktop.tree())
        self.r.check("no window of the program is left",
                     wait_until(lambda: not self.program_windows(), 5), self.desktop.tree())

    # ================================================================ run

    def report_failure(self):
        super().report_failure()
        print("---- Wine's output: %s" % os.path.join(self.out, "wine-output.txt"))

    def keep_artefacts(self):
        for src in (self.log, self.settings, self.calendar):
            if src and os.path.exists(src):
                shutil.copyfile(src, os.path.join(self.out, os.path.basename(src)))
        if os.path.isdir(self.store):
            shutil.copytree(self.store, os.path.join(self.out, "mail-store"),
                            dirs_exist_ok=True)

    def stages(self):
        return [
            ("first use", WineSuite.stage_first_use),
            ("settings typed into Preferences, Save", WineSuite.stage_settings),
            ("the alarm minute", WineSuite.stage_alarm),
            ("Close from the tray menu", WineSuite.stage_close),
        ]

    def ends_program(self, stage):
        return stage is WineSuite.stage_close

    def after_failed_stage(self, stage):
        # Each stage builds on the one before: the rest would only fail again.
        return False

    KEPT_FOLDER = "suite folder (Wine prefix, calendar)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program-dir", required=True,
                        help="the unpacked package's folder, holding %s" % EXE)
    parser.add_argument("--out", required=True, help="folder for screenshots and artefacts")
    args = parser.parse_args()
    if shutil.which("wine") is None:
        print("FAIL  Wine is installed (no wine on PATH)")
        print("0 passed, 1 failed")
        return 1
    # A stop from outside still runs the clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    return WineSuite(args.program_dir, args.out).run()


if __name__ == "__main__":
    sys.exit(main())
