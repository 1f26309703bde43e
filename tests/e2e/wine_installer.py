#!/usr/bin/python3
"""End-to-end check of the Windows installer under Wine, in a fresh prefix:

  1. brindlecap-VERSION-windows-x64-setup.exe /S installs the zip's files into
     %LOCALAPPDATA%\\Programs\\Brindlecap with the marker and the uninstaller, the Start menu
     shortcut and the Uninstall entry (read back with `wine reg query`); the installed
     executables carry the bell icon and the version (read from their resources);
  2. the installed brindlecap.exe, started with a settings file in %APPDATA%\\Brindlecap,
     logs to %LOCALAPPDATA%\\Brindlecap and writes nothing beside itself;
  3. a second install while it runs closes it politely (its log ends its run with
     SHUTTING DOWN...), keeps the settings, and starts it again; --quit ends it;
  4. uninstall.exe /S removes the program, the shortcut, the entry and the Run value, and
     leaves the settings and the log;
  5. an install again, then uninstall.exe /S /REMOVESETTINGS removes those too, and leaves a
     Run value that starts a copy elsewhere;
  6. the setup without /S, its pages gone through as a user does (Return on each, the finish
     page's "Start Brindlecap" left ticked), which starts the installed copy;
  7. its first use as the zip's suite goes through it (the first-use message, Preferences
     filled in, Save): the settings in %APPDATA%\\Brindlecap, the log in %LOCALAPPDATA%;
  8. the uninstaller's pages, "Also remove my settings and log" ticked on the way: the
     settings and the log go with the program.

Each page is kept as a screenshot in the output folder; BRINDLECAP_UPDATE_DOCS=1 copies them
to docs/ when every check passed.

It prints one line per check and closes with "N passed, N failed".

    wine_installer.py --setup SETUP.exe --zip ZIP --out DIR

The install must hold the files of the zip made with it.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source folder clean

import pe_resources  # noqa: E402
from calendar_file import write_calendar  # noqa: E402
from desktop import stop_process, text_match, wait_until  # noqa: E402
from wine_suite import CALENDAR_DIR, CALENDAR_WINDOWS_PATH, WineSuite  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brindlecap"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
MACHINE_RUN_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run"
PUBLISHER = "The Brindlecap developers"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# The setup and the uninstaller unpack and copy 25 MB; a first start under Wine waits for the
# prefix's desktop process.
SETUP_WAIT = 120
START_WAIT = 60
EXIT_WAIT = 30
SETUP_WINDOW = "^Brindlecap Setup$"
# The uninstaller's title ends in a space.
UNINSTALL_WINDOW = "^Brindlecap Uninstall *$"
# A page's texts, read back from its shots: a page paints after it is shown.
PAGE_WAIT = 20
# The pages' shots as docs/ keeps them.
DOCS_SHOTS = {
    "installer-welcome.png": "windows-installer-welcome.png",
    "installer-folder.png": "windows-installer-folder.png",
    "installer-progress.png": "windows-installer-progress.png",
    "installer-finish.png": "windows-installer-finish.png",
    "uninstaller-settings-ticked.png": "windows-uninstaller.png",
}


class InstallerSuite(WineSuite):
    def __init__(self, setup_exe, zip_path, out):
        super().__init__(os.path.dirname(os.path.abspath(zip_path)), out)
        self.zip_path = zip_path
        self.setup_exe = os.path.abspath(setup_exe)
        match = re.search(r"brindlecap-([0-9.]+)-windows-x64-setup\.exe$", self.setup_exe)
        self.version = match.group(1) if match else ""
        self.windows = {}
        self.log = self.settings = None
        # Nothing listens there: the first use through Preferences saves no alarm.
        self.server_port = 2525
        self.files_place = "in %APPDATA%\\Brindlecap"
        self.log_place = "in %LOCALAPPDATA%\\Brindlecap"

    # ================================================================ plumbing

    def setup(self):
        self.make_folders("brindlecap-wine-installer-")
        self.r.require("the setup is there and named for its version: %s" % self.setup_exe,
                       os.path.isfile(self.setup_exe) and self.version)
        self.calendar = os.path.join(self.prefix, "drive_c", CALENDAR_DIR, "personal.ics")
        self.start_wine_desktop([CALENDAR_DIR])
        for name in ("APPDATA", "LOCALAPPDATA"):
            self.windows[name] = self.echo("%" + name + "%")
        self.install_dir = self.unix(self.windows["LOCALAPPDATA"] + r"\Programs\Brindlecap")
        self.install_win = self.windows["LOCALAPPDATA"] + r"\Programs\Brindlecap"
        self.exe = os.path.join(self.install_dir, "brindlecap.exe")
        self.settings_dir = self.unix(self.windows["APPDATA"] + r"\Brindlecap")
        self.local_dir = self.unix(self.windows["LOCALAPPDATA"] + r"\Brindlecap")
        self.settings = os.path.join(self.settings_dir, "brindlecap.txt")
        self.log = os.path.join(self.local_dir, "brindlecap.log")
        self.shortcut = self.unix(self.windows["APPDATA"]
                                  + r"\Microsoft\Windows\Start Menu\Programs\Brindlecap.lnk")

    def start_server(self, port=None, store=None):
        pass  # no mail here

    def run_setup(self, args=()):
        return self.wine([self.setup_exe, "/S"] + list(args), timeout=SETUP_WAIT)

    def uninstalling(self):
        """Whether the uninstaller still runs: it copies itself to %TEMP%\\~nsu*.tmp and runs
        from there, so the uninstall.exe started returns at once."""
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if b"~nsu" in f.read():
                        return True
            except OSError:
                pass
        return False

    def uninstall(self, args=()):
        started = self.wine([os.path.join(self.install_dir, "uninstall.exe"), "/S"] + list(args))
        finished = wait_until(lambda: not self.uninstalling(), SETUP_WAIT)
        return started == 0 and finished

    def listing(self, folder):
        return sorted(os.path.relpath(os.path.join(d, f), folder)
                      for d, _, files in os.walk(folder) for f in files)

    def read(self, path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None

    def start_installed(self):
        self.program = subprocess.Popen(
            ["wine", self.exe], cwd=self.tmp, env=self.wine_env(), stdin=subprocess.DEVNULL,
            stdout=open(os.path.join(self.out, "program-output.txt"), "a"),
            stderr=subprocess.STDOUT, start_new_session=True)

    def started_count(self):
        return self.log_messages().count("BRINDLECAP STARTED")

    def installed_running(self):
        """Whether a process of the installed brindlecap.exe runs (Wine names a process by its
        Windows path)."""
        wanted = (self.install_win + "\\brindlecap.exe").lower().encode()
        for pid in os.listdir("/proc"):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if f.read().split(b"\0")[0].lower() == wanted:
                        return True
            except OSError:
                pass
        return False

    def read_page(self, window, name, texts, label):
        """Reads a page of the setup or the uninstaller until it shows all of texts; the
        check fails the stage when it does not."""
        path, text = self.read_window(window, name,
                                      lambda t: all(text_match(x, t) for x in texts), PAGE_WAIT)
        self.r.require(label, all(text_match(x, text) for x in texts), text)
        return path

    def next_page(self, window):
        """Return: the page's default button (Next, Install, Finish, Uninstall, Close)."""
        self.desktop.focus(window)
        self.desktop.key("Return")

    def run_values(self, key):
        return {name: data for name, (kind, data) in self.reg_query(key)[1].items()}

    # ================================================================ stages

    def stage_install(self):
        self.r.require("setup /S into a fresh prefix exits 0", self.run_setup() == 0)
        with zipfile.ZipFile(self.zip_path) as z:
            # Below the zip's one top folder.
            zipped = [n.split("/", 1)[1] for n in z.namelist() if not n.endswith("/")]
        expected = sorted(zipped + ["brindlecap.installed", "uninstall.exe"])
        got = self.listing(self.install_dir) if os.path.isdir(self.install_dir) else []
        self.r.require("%s holds the zip's files, the marker and the uninstaller"
                       % self.install_win, got == expected,
                       "missing %s\nextra %s" % (sorted(set(expected) - set(got)),
                                                 sorted(set(got) - set(expected))))
        lnk = self.read(self.shortcut) or b""
        target = (self.install_win + "\\brindlecap.exe").lower()
        self.r.check("the Start menu shortcut Brindlecap.lnk starts the installed brindlecap.exe",
                     target.encode("utf-16-le") in lnk.lower()
                     or target.encode("latin-1") in lnk.lower(),
                     "%s: %d bytes" % (self.shortcut, len(lnk)))

        status, values = self.reg_query(UNINSTALL_KEY)
        size_kb = sum(os.path.getsize(os.path.join(self.install_dir, f))
                      for f in got) // 1024
        quoted = '"%s\\uninstall.exe"' % self.install_win
        wanted = {
            "DisplayName": ("REG_SZ", "Brindlecap"),
            "DisplayVersion": ("REG_SZ", self.version),
            "Publisher": ("REG_SZ", PUBLISHER),
            "DisplayIcon": ("REG_SZ", self.install_win + "\\brindlecap.exe,0"),
            "UninstallString": ("REG_SZ", quoted),
            "QuietUninstallString": ("REG_SZ", quoted + " /S"),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        }
        wrong = {k: values.get(k) for k, v in wanted.items() if values.get(k) != v}
        self.r.check("the Uninstall entry names Brindlecap %s, its publisher, icon and "
                     "uninstaller, without Modify or Repair" % self.version,
                     status == 0 and not wrong, "exit %d; wrong: %s" % (status, wrong))
        estimated = values.get("EstimatedSize", ("", "0x0"))
        kb = int(estimated[1], 16) if estimated[0] == "REG_DWORD" else 0
        self.r.check("EstimatedSize is the installed size in KB (%d)" % size_kb,
                     abs(kb - size_kb) <= max(64, size_kb // 20), "EstimatedSize %s" % (estimated,))

        pngs = {s: self.read(os.path.join(ROOT, "resources", "icons", "brindlecap-%d.png" % s))
                for s in ICON_SIZES}
        descriptions = {"brindlecap.exe": "Brindlecap calendar alarms",
                        "brindlecap-alarms.exe": "Brindlecap alarm list"}
        numbers = tuple((list(map(int, self.version.split("."))) + [0, 0, 0, 0])[:4])
        for name, description in descriptions.items():
            path = os.path.join(self.install_dir, name)
            try:
                fixed, product, strings = pe_resources.version_info(path)
                images = pe_resources.icon_images(path)
            except (pe_resources.PeError, OSError, KeyError) as e:
                self.r.check("%s has its version and icon resources" % name, False, repr(e))
                continue
            want = {"FileVersion": self.version, "ProductVersion": self.version,
                    "ProductName": "Brindlecap", "CompanyName": PUBLISHER,
                    "FileDescription": description}
            wrong = {k: strings.get(k) for k, v in want.items() if strings.get(k) != v}
            self.r.check("%s: version %s (%s), \"%s\", by %s" % (
                name, self.version, ".".join(map(str, numbers)), description, PUBLISHER),
                not wrong and fixed == numbers and product == numbers,
                "fixed %s %s; wrong %s" % (fixed, product, wrong))
            got_icons = {(w, h): data for w, h, data in images}
            self.r.check("%s: its icon is the bell at %s pixels" % (
                name, ", ".join(map(str, ICON_SIZES))),
                all(got_icons.get((s, s)) == pngs[s] for s in ICON_SIZES),
                "sizes %s" % sorted(got_icons))

    def stage_first_run(self):
        calendar_win = CALENDAR_WINDOWS_PATH
        write_calendar(self.calendar, [])
        os.makedirs(self.settings_dir, exist_ok=True)
        self.settings_text = ("%s\r\n127.0.0.1:2525\r\nalarms@example.org\r\n"
                              % calendar_win).encode()
        with open(self.settings, "wb") as f:
            f.write(self.settings_text)
        self.start_installed()
        self.r.require("the installed brindlecap.exe logs its start in %s\\Brindlecap"
                       % self.windows["LOCALAPPDATA"],
                       wait_until(lambda: self.started_count() == 1, START_WAIT),
                       "log %s: %s" % (self.log, self.log_messages()))
        self.r.check("its lock is in %s\\Brindlecap" % self.windows["APPDATA"],
                     os.path.exists(os.path.join(self.settings_dir, "brindlecap.lock")))
        beside = [n for n in ("brindlecap.txt", "brindlecap.log", "brindlecap.lock")
                  if os.path.exists(os.path.join(self.install_dir, n))]
        self.r.check("nothing of the user's is written beside the installed executable",
                     not beside, "found %s" % beside)

    def stage_update(self):
        running = self.program
        self.r.require("setup /S over the running copy exits 0", self.run_setup() == 0)
        ended = wait_until(lambda: running.poll() is not None, EXIT_WAIT)
        messages = self.log_messages()
        first_run = messages[:messages.index("BRINDLECAP STARTED", 1)] \
            if messages.count("BRINDLECAP STARTED") > 1 else messages
        self.r.check("the running copy was closed politely: it ended, its run's last log line "
                     "is SHUTTING DOWN...", ended and first_run[-1:] == ["SHUTTING DOWN..."],
                     "ended %s; log %s" % (bool(ended), messages))
        self.r.check("the update keeps the settings", self.read(self.settings)
                     == self.settings_text, repr(self.read(self.settings)))
        self.r.check("the update starts the copy that was running again",
                     wait_until(lambda: self.started_count() == 2, START_WAIT),
                     "log %s" % self.log_messages())
        lock = os.path.join(self.settings_dir, "brindlecap.lock")
        # The copy logs its start before it opens the channel --quit speaks to: until then
        # --quit finds none running and exits 1, so it is asked again for a while.
        statuses = []

        def quits():
            statuses.append(self.wine([self.exe, "--quit"]))
            return statuses[-1] == 0

        self.r.check("brindlecap.exe --quit ends it (exit 0, lock gone, SHUTTING DOWN... last)",
                     wait_until(quits, EXIT_WAIT, interval=1)
                     and wait_until(lambda: not os.path.exists(lock), EXIT_WAIT)
                     and wait_until(lambda: self.log_messages()[-1:] == ["SHUTTING DOWN..."],
                                    EXIT_WAIT),
                     "exits %s; log %s" % (statuses, self.log_messages()[-3:]))
        self.r.check("brindlecap.exe --quit with none running exits 1",
                     self.wine([self.exe, "--quit"]) == 1)

    def stage_uninstall(self):
        # The program's "start with Windows" choice, as it writes it.
        run_value = '"%s\\brindlecap.exe"' % self.install_win
        self.wine(["reg", "add", RUN_KEY, "/v", "Brindlecap", "/t", "REG_SZ", "/d", run_value,
                   "/f"])
        self.r.require("the Run value is set before the uninstall",
                       self.reg_query(RUN_KEY, "Brindlecap")[1].get("Brindlecap")
                       == ("REG_SZ", run_value))
        # The same choice where an administrator let it be made for every user, beside another
        # program's value that must stay.
        other = ("Other", r"C:\Program Files\Other\other.exe")
        machine = {"Brindlecap": run_value, other[0]: other[1]}
        for name, data in machine.items():
            self.wine(["reg", "add", MACHINE_RUN_KEY, "/v", name, "/t", "REG_SZ", "/d", data,
                       "/f"])
        self.r.require("the HKLM Run values are set before the uninstall",
                       self.run_values(MACHINE_RUN_KEY) == machine,
                       repr(self.run_values(MACHINE_RUN_KEY)))
        log_before = self.read(self.log)
        self.r.require("uninstall.exe /S runs to its end", self.uninstall())
        self.r.check("the program folder is gone", not os.path.exists(self.install_dir),
                     "left: %s" % (self.listing(self.install_dir)
                                   if os.path.isdir(self.install_dir) else "?"))
        self.r.check("the Start menu shortcut is gone", not os.path.exists(self.shortcut))
        self.r.check("the Uninstall entry is gone", self.reg_query(UNINSTALL_KEY)[0] != 0)
        self.r.check("the Run value Brindlecap is gone",
                     "Brindlecap" not in self.reg_query(RUN_KEY)[1])
        left = self.run_values(MACHINE_RUN_KEY)
        self.r.check("the HKLM Run value Brindlecap is gone, another program's stays",
                     left == {other[0]: other[1]}, repr(left))
        self.r.check("the settings are kept", self.read(self.settings) == self.settings_text)
        self.r.check("the log is kept", log_before and self.read(self.log) == log_before)

    def stage_remove_settings(self):
        self.r.require("setup /S again exits 0", self.run_setup() == 0)
        # A portable copy's choice to start with Windows is its own.
        portable = '"C:\\Portable\\Brindlecap\\brindlecap.exe"'
        for key in (RUN_KEY, MACHINE_RUN_KEY):
            self.wine(["reg", "add", key, "/v", "Brindlecap", "/t", "REG_SZ", "/d", portable,
                       "/f"])
        self.r.require("uninstall.exe /S /REMOVESETTINGS runs to its end",
                       self.uninstall(["/REMOVESETTINGS"]))
        self.r.check("with /REMOVESETTINGS the settings and the lock's folder go",
                     not os.path.exists(self.settings_dir))
        self.r.check("with /REMOVESETTINGS the log and the state's folder go",
                     not os.path.exists(self.local_dir))
        self.r.check("and the program folder too", not os.path.exists(self.install_dir))
        kept = {key: self.run_values(key).get("Brindlecap") for key in (RUN_KEY, MACHINE_RUN_KEY)}
        self.r.check("a Run value Brindlecap that starts a copy elsewhere stays, in HKCU and HKLM",
                     kept == {RUN_KEY: portable, MACHINE_RUN_KEY: portable}, repr(kept))
        for key in (RUN_KEY, MACHINE_RUN_KEY):
            self.wine(["reg", "delete", key, "/v", "Brindlecap", "/f"])

    def stage_setup_pages(self):
        self.r.require("the settings and the log are gone before the setup's pages",
                       not os.path.exists(self.settings_dir) and not os.path.exists(self.local_dir))
        setup = self.start_wine([self.setup_exe])
        window = self.wait_window(SETUP_WINDOW, timeout=START_WAIT)
        self.r.require("the setup without /S opens its window \"Brindlecap Setup\"",
                       window is not None, self.desktop.tree())
        self.read_page(window, "installer-welcome.png", ("Welcome to Brindlecap Setup", "Next"),
                       "the first page welcomes to Brindlecap Setup")
        self.next_page(window)
        self.read_page(window, "installer-folder.png",
                       ("Choose Install Location", self.install_win, "Install"),
                       "Next: the folder page offers %s" % self.install_win)
        self.next_page(window)
        # The progress page shows while the files go in: the first file in the folder says
        # it is up, and its shot is taken at once, without the raise and pause of a shot.
        started = wait_until(lambda: os.path.isdir(self.install_dir)
                             and os.listdir(self.install_dir), SETUP_WAIT, interval=0.02)
        progress = os.path.join(self.out, "installer-progress.png")
        self.desktop.run(["/usr/bin/import", "-window", str(window), progress], check=True)
        self.shots.append(progress)
        text = self.desktop.ocr(progress)
        self.r.check("Install: the progress page shows while the files go in",
                     started and text_match("Installing", text)
                     and text_match("Please wait while Brindlecap is being installed.", text),
                     text)
        self.read_page(window, "installer-finish.png",
                       ("Completing Brindlecap Setup", "Start Brindlecap", "Finish"),
                       "after the files, the finish page offers to start Brindlecap")
        # Finish with the box as the page offers it: ticked.
        self.next_page(window)
        try:
            status = setup.wait(timeout=EXIT_WAIT)
        except subprocess.TimeoutExpired:
            status = None
        self.r.check("Finish ends the setup with exit code 0", status == 0, "exit %s" % status)
        self.r.require("the finish page's \"Start Brindlecap\" starts the installed copy",
                       wait_until(self.installed_running, START_WAIT))

    def stage_installed_first_use(self):
        # The zip's suite's first use and Save, from the copy the finish page started.
        self.meet_first_use()
        self.stage_settings()
        beside = [n for n in ("brindlecap.txt", "brindlecap.log", "brindlecap.lock")
                  if os.path.exists(os.path.join(self.install_dir, n))]
        self.r.check("first use writes nothing beside the installed executable",
                     not beside, "found %s" % beside)
        lock = os.path.join(self.settings_dir, "brindlecap.lock")
        self.r.require("brindlecap.exe --quit ends the copy the setup started",
                       self.wine([self.exe, "--quit"]) == 0
                       and wait_until(lambda: not self.installed_running(), EXIT_WAIT)
                       and not os.path.exists(lock))

    def stage_uninstall_pages(self):
        self.start_wine([os.path.join(self.install_dir, "uninstall.exe")])
        window = self.wait_window(UNINSTALL_WINDOW, timeout=START_WAIT)
        self.r.require("uninstall.exe without /S opens its window \"Brindlecap Uninstall\"",
                       window is not None, self.desktop.tree())
        self.read_page(window, "uninstaller-confirm.png", ("Uninstall Brindlecap", "Next"),
                       "the uninstaller's first page asks to uninstall Brindlecap")
        self.next_page(window)
        self.read_page(window, "uninstaller-settings.png",
                       ("Choose Components", "Also remove my settings and log", "Uninstall"),
                       "Next: the page offers \"Also remove my settings and log\"")
        # The list has the keyboard, on the program's own line: Down to the settings' line,
        # Space ticks it.
        self.desktop.focus(window)
        self.desktop.key("Down")
        self.desktop.key("space")
        self.shot(window, "uninstaller-settings-ticked.png")
        self.next_page(window)
        # Its Close button has the focus, whose dotted frame hides the word from OCR.
        self.read_page(window, "uninstaller-done.png",
                       ("Uninstallation Complete", "Uninstall was completed successfully."),
                       "Uninstall runs to \"Uninstallation Complete\"")
        self.next_page(window)  # Close
        self.r.check("Close ends the uninstaller",
                     wait_until(lambda: not self.uninstalling(), EXIT_WAIT))
        self.r.check("ticked on the page, the settings and the lock's folder go",
                     not os.path.exists(self.settings_dir))
        self.r.check("ticked on the page, the log and the state's folder go",
                     not os.path.exists(self.local_dir))
        self.r.check("the program folder and its shortcut go",
                     not os.path.exists(self.install_dir) and not os.path.exists(self.shortcut))

    def alarms_saved_with_settings(self):
        return []

    def save_docs(self):
        docs = os.path.join(ROOT, "docs")
        for shot, name in DOCS_SHOTS.items():
            src = os.path.join(self.out, shot)
            if os.path.exists(src):
                shutil.copyfile(src, os.path.join(docs, name))
                print("updated docs/%s" % name, flush=True)

    def keep_artefacts(self):
        for src in (self.log, self.settings):
            if src and os.path.exists(src):
                shutil.copyfile(src, os.path.join(self.out, os.path.basename(src)))

    def program_alive(self):
        return True  # the stages start and end it themselves

    def cleanup(self):
        stop_process(self.program)
        self.close_wine_desktop()

    def stages(self):
        return [
            ("silent install", InstallerSuite.stage_install),
            ("the installed copy's first run", InstallerSuite.stage_first_run),
            ("an update over the running copy", InstallerSuite.stage_update),
            ("silent uninstall", InstallerSuite.stage_uninstall),
            ("uninstall with /REMOVESETTINGS", InstallerSuite.stage_remove_settings),
            ("the setup's pages, Start Brindlecap ticked", InstallerSuite.stage_setup_pages),
            ("the installed copy's first use through Preferences",
             InstallerSuite.stage_installed_first_use),
            ("the uninstaller's pages, the settings ticked", InstallerSuite.stage_uninstall_pages),
        ]

    def after_failed_stage(self, stage):
        return False

    KEPT_FOLDER = "suite folder (Wine prefix)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--setup", required=True, help="brindlecap-VERSION-windows-x64-setup.exe")
    parser.add_argument("--zip", required=True, help="the zip made with the setup")
    parser.add_argument("--out", required=True, help="folder for the artefacts")
    args = parser.parse_args()
    if shutil.which("wine") is None:
        print("FAIL  Wine is installed (no wine on PATH)")
        print("0 passed, 1 failed")
        return 1
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    return InstallerSuite(args.setup, args.zip, args.out).run()


if __name__ == "__main__":
    sys.exit(main())
