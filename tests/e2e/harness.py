"""The end-to-end suite's harness: one run of the program on the suite's desktop, and what its
stages share to drive and read it.

Suite starts and stops the desktop, the mail server and the program, reads the program's log,
watches for its windows and reads them, runs the checks that several stages make (the tray
tip, the alert windows' timing and places, an alarm's mail, a save on disk, Close), and runs
the stages it is given in their order, reporting each check and what was kept of a failed run.
A stage is a function of the suite (see stages/); the suite is where stages leave what later
stages need (the alarms' moments, the snoozed alarm).
"""

import datetime
import email.utils
import json
import os
import select
import shutil
import socket
import subprocess
import tempfile
import time
import traceback

from desktop import (Desktop, DesktopError, normalise, similarity, stop_process,
                     text_match, wait_until)
from mail_server import read_store
from moments import tip_when
from suite_constants import (ALERT_MIN_HEIGHT, ALERT_TITLE, ALERT_WIDTH,
                             CASCADE_STEP, CLOSE_FROM_CORNER, EXIT_WAIT, LATE_WAIT, MALLORY,
                             NOT_SENT_TO, ON_TIME, ONE_LOAD_WAIT, POLL, PROGRAM_LOCALE, PYTHON,
                             READ_WAIT, RELOAD_WAIT, SENDER, SETTLE, SUITE_ZONE, TIP_NAME,
                             WINDOW_WAIT)
from suite_results import Results, StageFailed

HERE = os.path.dirname(os.path.abspath(__file__))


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
        # Left by first use for the stages after it: the first calendar's alarms, their
        # moment and when Save was pressed.
        self.first_alarms = []
        self.m1 = None
        self.saved_at = None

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

    def open_preferences_from_tray(self):
        """Double-clicks the docked icon; returns the Preferences window it opens."""
        icon = wait_until(self.tray_icon, WINDOW_WAIT)
        self.r.require("the tray icon is still docked", icon is not None)
        self.desktop.click_at(icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2,
                              1, repeat=2)
        prefs = self.wait_window("^Preferences$")
        self.r.require("a double-click on the tray icon opens Preferences", prefs is not None)
        return prefs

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
        # The Preferences window's picture is tests/gui/docs_screenshots', with a user's values
        # rather than the suite's temporary paths and port.
        for src, name in ((self.docs_alert, "alert-window.png"),):
            if src:
                shutil.copyfile(src, os.path.join(docs, name))
                print("updated docs/%s" % name, flush=True)

    def read_window(self, window, name, wanted, timeout=READ_WAIT):
        """Takes a shot of a window and reads it until what it says satisfies `wanted` (a
        function of the text) or `timeout` seconds have passed: a window fills in its boxes
        and paints after it is mapped. The last shot's path and text."""
        deadline = time.monotonic() + timeout
        while True:
            path = self.shot(window, name)
            text = self.desktop.ocr(path)
            if wanted(text) or time.monotonic() >= deadline:
                return path, text

    # ---------------------------------------------------------------- the tray icon's tip

    def park_pointer(self):
        """Moves the pointer off the tray and off every window the suite reads."""
        self.desktop.pointer_to(2, self.desktop.height - 2)

    def read_tray_tip(self, name):
        """Rests the pointer on the tray icon and takes a shot of the tip that comes up; the
        shot's path, or None when no tip came."""
        icon = wait_until(self.tray_icon, WINDOW_WAIT)
        if icon is None:
            return None
        self.park_pointer()
        before = self.program_windows()
        self.desktop.pointer_to(icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2)
        tip = wait_until(lambda: sorted(self.program_windows() - before), 5, POLL)
        path = self.shot(tip[0], name) if tip else None
        self.park_pointer()
        # Qt hides a tip a moment after the pointer leaves its icon, and takes a tip still up
        # for the next one: the next look would see no new window. Its going is the sign.
        if tip:
            wait_until(lambda: tip[0] not in self.program_windows(), WINDOW_WAIT, POLL)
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

    def look_for_alerts(self, found):
        """Adds the alert windows not seen before to `found`, each with the time of the look
        and its geometry then; returns that time."""
        windows = self.desktop.search(name=ALERT_TITLE)
        # Taken after the look: a window it found was there by then, perhaps not before.
        now = time.time()
        for w in windows:
            if w not in self.alerts_seen and w not in found:
                try:
                    found[w] = {"seen": now, "geometry": self.desktop.geometry(w)}
                except DesktopError:  # gone again at once: a window is a window
                    found[w] = {"seen": now, "geometry": None}
        return now

    def wait_alerts(self, count, moment):
        """Watches for `count` new alert windows, at most until LATE_WAIT s
        after `moment` (a local datetime), and then until their number settles (see SETTLE).
        Returns the new windows, each with the time stamp at which it was first seen and its
        geometry then, and the time stamp the watch began."""
        found = {}
        began = time.time()
        deadline = moment.timestamp() + LATE_WAIT
        while True:
            now = self.look_for_alerts(found)
            if len(found) >= count or now >= deadline:
                break
            if not self.program_alive():
                break
            time.sleep(POLL)
        # Anything more that the same moment opens comes while its windows open, each right
        # after the one before: the watch goes on until none has come for SETTLE s. A program
        # that has ended opens nothing more.
        settled = len(found)
        quiet_since = time.time()
        while self.program_alive() and time.time() - quiet_since < SETTLE \
                and time.time() < deadline + SETTLE:
            time.sleep(POLL)
            now = self.look_for_alerts(found)
            if len(found) != settled:
                settled, quiet_since = len(found), now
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

    @staticmethod
    def says_not_sent(text, address, reason):
        """The window says that the mail to `address` did not go out, and why: "Alert NOT Sent
        To: ADDRESS (REASON)", and nowhere that it was sent. The words "NOT Sent To" exactly:
        a window that says "Sent To" is otherwise as near to the line as one misread letter."""
        return ("alertnotsentto" in normalise(text) and not Suite.claims_sent(text)
                and text_match(address, text, 0.9) and text_match("(%s)" % reason, text, 0.9)
                and text_match("%s%s (%s)" % (NOT_SENT_TO, address, reason), text, 0.9))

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

    # ---------------------------------------------------------------- checks of several stages

    def check_alert_mail(self, mail, summary, recipient, label="mail", first_try=None):
        """A mail tried again keeps the Date of its first try: given `first_try` (a time
        stamp), the Date lies within a minute of it instead of the mail's receipt."""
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
                received = datetime.datetime.fromtimestamp(
                    mail["received"] if first_try is None else first_try, datetime.timezone.utc)
                ok = sent.tzinfo is not None and abs((received - sent).total_seconds()) <= 60
                detail = "Date: %s, received %s" % (dates[0], received.isoformat())
            except (TypeError, ValueError) as e:
                detail = "Date: %s does not parse: %s" % (dates[0], e)
        self.r.check("%s Date header parses and lies within a minute of the %s"
                     % (label, "send" if first_try is None else "first try"), ok, detail)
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
            # The program's file watch sees a burst of events for one save; it loads once for
            # all of them. Nothing tells that it is done with a save: a second load would come
            # from another burst reported (after half a second of quiet, at most 1.5 s after
            # the burst began) or from the re-read 0.7 s after a load that saw the file change
            # under it. The log is watched for ONE_LOAD_WAIT s, those with a second of margin.
            again = wait_until(lambda: self.reload_count() > reloads + 1, ONE_LOAD_WAIT, POLL)
            self.r.check("%s: one save, one load" % label,
                         not again and self.reload_count() == reloads + 1,
                         "\n".join(self.log_messages()[-5:]))
        return bool(seen)

    def snoozed_entries(self):
        try:
            with open(self.snooze_file, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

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
        """The stages in their order, each as (name, function of the suite)."""
        raise NotImplementedError

    def ends_program(self, stage):
        """Whether the program is meant to have ended after `stage`."""
        return False

    def after_failed_stage(self, stage):
        """Called when a stage stopped; True to go on with the next."""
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
                    stage(self)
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
