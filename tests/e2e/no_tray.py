#!/usr/bin/python3
"""A desktop without a notification area: the program is reached through later starts.

    no_tray.py --binary build-test/app/brindlecap [--out FOLDER]

On an Xvfb display with no tray host (stock GNOME, many Wayland sessions), from a settings
file written directly (first use as the suite's recovery does it):
  - a plain second start opens the running copy's Preferences window and ends with 0, with no
    "already running" message;
  - `brindlecap --reload` has it reload (the reload line in its log), exit 0;
  - `brindlecap --quit` closes it: "SHUTTING DOWN..." is the log's last line, exit 0;
  - with no copy running, `--reload` exits 1 with a reason on standard error, and
    `--preferences` starts the program with its Preferences window open.
Then on a display with a tray host (trayer), a plain second start still shows "Brindlecap is
already running." and opens no Preferences window.

It prints one line per check and closes with "N passed, N failed"; exit code 0 when all passed.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source folder clean

from calendar_file import write_calendar  # noqa: E402
from desktop import Desktop, DesktopError, stop_process, text_match, wait_until  # noqa: E402
from suite_constants import EXIT_WAIT, PROGRAM_LOCALE, WINDOW_WAIT  # noqa: E402
from suite_results import Results, StageFailed  # noqa: E402

RELOADED = "RELOADED CALENDAR DATA INTO MEMORY"
# A later start asks the running copy and ends; the copy answers at once, so this is margin
# for a loaded machine.
COMMAND_WAIT = 20


class BareDesktop(Desktop):
    """The suite's display without a tray host."""

    def start(self):
        self.start_display()


class Run:
    """The program's folder, its starts and its log, on one desktop."""

    def __init__(self, binary, tmp, desktop, out):
        self.tmp = tmp
        self.desktop = desktop
        self.out = out
        self.prog_dir = os.path.join(tmp, "program")
        self.runtime = os.path.join(tmp, "runtime")
        self.home = os.path.join(tmp, "home")
        for d in (self.prog_dir, os.path.join(self.home, ".config")):
            os.makedirs(d, exist_ok=True)
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        self.exe = os.path.join(self.prog_dir, "brindlecap")
        shutil.copy2(binary, self.exe)
        self.log = os.path.join(self.prog_dir, "brindlecap.log")
        self.calendar = os.path.join(self.home, "personal.ics")
        write_calendar(self.calendar, [])
        # First use, as the suite recovers from it: the settings file written directly.
        with open(os.path.join(self.prog_dir, "brindlecap.txt"), "wb") as f:
            f.write(("%s\r\n127.0.0.1:25\r\nalerts@example.com\r\n" % self.calendar).encode())
        self.program = None

    def env(self):
        env = self.desktop.env({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_RUNTIME_DIR": self.runtime,
        })
        # No session bus: no StatusNotifierItem host either, only XEmbed's (where trayer runs).
        for name in list(env):
            if name.startswith("QT_") or name.startswith("LC_") or name == "LANGUAGE":
                del env[name]
        for name in ("DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER"):
            env.pop(name, None)
        env["QT_QPA_PLATFORM"] = "xcb"
        env["LANG"] = PROGRAM_LOCALE
        return env

    def start(self, *args):
        """Starts the program to stay running."""
        self.program = subprocess.Popen(
            [self.exe] + list(args), cwd=self.tmp, env=self.env(), stdin=subprocess.DEVNULL,
            stdout=open(os.path.join(self.out, "program-output.txt"), "a"),
            stderr=subprocess.STDOUT, start_new_session=True)

    def command(self, *args, timeout=COMMAND_WAIT):
        """A later start that is to end by itself: (exit code, standard error), or (None, ...)
        when it was still running after `timeout` seconds."""
        proc = subprocess.Popen([self.exe] + list(args), cwd=self.tmp, env=self.env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, start_new_session=True)
        try:
            _, err = proc.communicate(timeout=timeout)
            return proc.returncode, err
        except subprocess.TimeoutExpired:
            stop_process(proc)
            return None, "still running after %d s" % timeout

    def messages(self):
        try:
            with open(self.log, "rb") as f:
                text = f.read().decode("latin-1")
        except OSError:
            return []
        return [line.split("] ", 1)[1] if line.startswith("[") and "] " in line else line
                for line in text.splitlines()]

    def tail(self):
        return "\n".join(self.messages()[-6:])

    def running(self):
        return self.program is not None and self.program.poll() is None

    def windows(self, name):
        """The program's visible windows whose title matches `name`."""
        ours = set(self.desktop.search(classname="brindlecap"))
        return [w for w in self.desktop.search(name=name) if w in ours]

    def stop(self):
        stop_process(self.program)


def without_tray(r, run):
    run.start()
    r.require("the program starts from the settings file and loads the calendar",
              wait_until(lambda: RELOADED in run.messages(), WINDOW_WAIT), run.tail())
    r.check("no Preferences window is open after the start", not run.windows("^Preferences$"))

    code, err = run.command()
    prefs = wait_until(lambda: run.windows("^Preferences$"), WINDOW_WAIT)
    r.check("without a tray: a second plain start opens the running copy's Preferences window",
            bool(prefs), run.desktop.tree())
    r.check("without a tray: the second start ends with 0", code == 0,
            "exit code %s: %s" % (code, err))
    r.check("without a tray: no \"already running\" message",
            not run.windows("^Brindlecap$"), run.desktop.tree())
    r.check("the running copy still runs", run.running())

    reloads = run.messages().count(RELOADED)
    code, err = run.command("--reload")
    r.check("--reload ends with 0", code == 0, "exit code %s: %s" % (code, err))
    r.check("--reload: the running copy logs \"%s\"" % RELOADED,
            wait_until(lambda: run.messages().count(RELOADED) == reloads + 1, WINDOW_WAIT),
            run.tail())

    code, err = run.command("--quit")
    r.check("--quit ends with 0", code == 0, "exit code %s: %s" % (code, err))
    try:
        run.program.wait(timeout=EXIT_WAIT)
        ended = True
    except subprocess.TimeoutExpired:
        ended = False
    r.check("--quit ends the running copy within %d s" % EXIT_WAIT, ended)
    messages = run.messages()
    r.check("--quit: \"SHUTTING DOWN...\" is the log's last line",
            bool(messages) and messages[-1] == "SHUTTING DOWN...", run.tail())
    r.check("--quit: no window of the program is left",
            wait_until(lambda: not run.desktop.search(classname="brindlecap"), 5))

    code, err = run.command("--reload")
    r.check("with no copy running, --reload ends with 1 and says why on standard error",
            code == 1 and "not running" in err, "exit code %s: %r" % (code, err))

    started = len(run.messages())
    run.start("--preferences")
    r.check("with no copy running, --preferences starts the program with its Preferences open",
            bool(wait_until(lambda: run.windows("^Preferences$"), WINDOW_WAIT))
            and run.running(), run.desktop.tree())
    r.check("--preferences: the program started and loaded its calendar",
            wait_until(lambda: run.messages()[started:started + 2]
                       == ["BRINDLECAP STARTED", RELOADED], WINDOW_WAIT), run.tail())
    code, err = run.command("--quit")
    r.check("and --quit closes it again", code == 0 and wait_until(
        lambda: not run.running(), EXIT_WAIT), "exit code %s: %s" % (code, err))


def with_tray(r, run):
    run.start()
    r.require("with a tray: the program starts and loads the calendar",
              wait_until(lambda: RELOADED in run.messages(), WINDOW_WAIT), run.tail())
    r.require("with a tray: its icon is docked",
              wait_until(lambda: run.desktop.docked_icons("brindlecap"), WINDOW_WAIT),
              run.desktop.tree())
    second = subprocess.Popen([run.exe], cwd=run.tmp, env=run.env(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    try:
        box = wait_until(lambda: run.desktop.search(name="^Brindlecap$"), WINDOW_WAIT)
        text = ""
        if box:
            shot = os.path.join(run.out, "already-running.png")
            text = run.desktop.ocr(run.desktop.screenshot(box[0], shot))
        r.check("with a tray: a second plain start says \"Brindlecap is already running.\"",
                bool(box) and text_match("Brindlecap is already running.", text),
                text or run.desktop.tree())
        r.check("with a tray: no Preferences window opens", not run.windows("^Preferences$"))
        if box:
            run.desktop.focus(box[0])
            run.desktop.key("Return")
        try:
            second.wait(timeout=EXIT_WAIT)
        except subprocess.TimeoutExpired:
            pass
        r.check("with a tray: the message's start ends with 1 once it is dismissed",
                second.poll() == 1, "exit code %s" % second.poll())
    finally:
        stop_process(second)
    code, err = run.command("--quit")
    r.check("with a tray: --quit closes the running copy", code == 0 and wait_until(
        lambda: not run.running(), EXIT_WAIT), "exit code %s: %s" % (code, err))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--out", default=None, help="folder for screenshots and output")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    r = Results()
    started = time.monotonic()
    tmp = tempfile.mkdtemp(prefix="brindlecap-notray-")
    out = os.path.join(os.path.abspath(args.out), "no-tray") if args.out else tmp
    os.makedirs(out, exist_ok=True)
    for name, desktop_class, stage in (("no tray host", BareDesktop, without_tray),
                                       ("a tray host", Desktop, with_tray)):
        print("== %s (at %.0f s)" % (name, time.monotonic() - started), flush=True)
        folder = os.path.join(tmp, stage.__name__)
        os.makedirs(folder)
        desktop = desktop_class(folder)
        run = None
        try:
            desktop.start()
            run = Run(args.binary, folder, desktop, out)
            stage(r, run)
        except StageFailed as e:
            print("   (stage stopped: %s)" % e, flush=True)
        except (DesktopError, OSError, subprocess.SubprocessError) as e:
            r.check("stage '%s' ran to its end" % name, False, repr(e))
        finally:
            if run:
                if r.failed:
                    print("---- brindlecap.log ----\n%s" % "\n".join(run.messages()))
                run.stop()
            desktop.stop()
    if r.failed:
        print("kept: %s" % tmp)
    else:
        shutil.rmtree(tmp, ignore_errors=True)
    print("took %.0f s" % (time.monotonic() - started))
    print("%d passed, %d failed" % (r.passed, len(r.failed)))
    return 0 if not r.failed and r.passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
