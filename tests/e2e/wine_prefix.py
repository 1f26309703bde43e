"""What the Wine suites share: a fresh Wine prefix of their own on the suite's virtual desktop
(Xvfb and trayer, desktop.py), Wine run in it, its registry and its drive C: read back.

WinePrefix is mixed into a suite (harness.Suite), whose `out` it fills with wine-output.txt
(the output of every Wine command it runs) and whose `desktop`, `tmp`, `home` and `prefix` it
sets.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

from desktop import Desktop, DesktopError

# Half an hour off UTC and no summer time, as in the Linux suite. Wine passes TZ on to the
# program, where the C runtime reads it as well (Qt takes the offset from UTC from there):
# a zone name such as Asia/Kolkata means nothing to it and reads as UTC. The POSIX form
# means the same to both sides, and to the suite's own clock.
SUITE_ZONE = "IST-5:30"

# A Windows machine has these faces; a bare Wine prefix has none of them, and falls back
# for them to whatever face it finds (for the message box's "MS Shell Dlg" a symbol font).
# Their metric twins from fonts-liberation stand in, as Wine's own font replacements.
FONT_REPLACEMENTS = {
    "Arial": "Liberation Sans",
    "Times New Roman": "Liberation Serif",
    "Courier New": "Liberation Mono",
    "Tahoma": "Liberation Sans",
    "MS Shell Dlg": "Liberation Sans",
    "MS Shell Dlg 2": "Liberation Sans",
    "Segoe UI": "Liberation Sans",
}


class WinePrefix:
    """A fresh prefix and desktop for one run of a suite, and Wine's commands in it."""

    prefix = None
    wine_output = None

    def make_folders(self, tmp_prefix):
        """Empties the output folder and makes the run's own: home, Wine prefix, mail store."""
        if os.path.isdir(self.out):
            shutil.rmtree(self.out)
        os.makedirs(self.out)
        self.tmp = tempfile.mkdtemp(prefix=tmp_prefix)
        self.home = os.path.join(self.tmp, "home")
        self.prefix = os.path.join(self.tmp, "wineprefix")
        self.store = os.path.join(self.tmp, "mail-store")
        for d in (self.home, self.store):
            os.makedirs(d)
        self.wine_output = open(os.path.join(self.out, "wine-output.txt"), "a")

    def start_wine_desktop(self, folders_on_c=()):
        """The suite's zone, its desktop, and the prefix made on it with folders_on_c (paths
        below C:\\, with / between their parts) made in it."""
        # Wine takes the Windows time zone from TZ; the calendar's local times and the
        # suite's clock follow the same zone.
        os.environ["TZ"] = SUITE_ZONE
        time.tzset()
        print("time zone: %s (UTC%s)" % (os.environ["TZ"], time.strftime("%z")), flush=True)
        self.desktop = Desktop(self.tmp)
        self.desktop.start()
        print("display %s, tray host up" % self.desktop.display, flush=True)
        self.make_prefix(folders_on_c)

    def wine_env(self):
        env = self.desktop.env({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": os.environ.get("WINEDEBUG", "-all"),
            # No Mono and no Gecko: nothing here needs them, and Wine would offer them.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            # Qt writes its warnings to the debugger's channel unless told otherwise.
            "WINEQT_FORCE_STDERR_LOGGING": "1",
            # At the controls' 8 points the fonts ask for unsmoothed glyphs; FreeType's
            # default interpreter leaves out horizontal hinting, and without it thin stems
            # drop out of such glyphs (every capital I went missing). The older one hints
            # both ways, as Windows does.
            "FREETYPE_PROPERTIES": "truetype:interpreter-version=35",
        })
        for name in ("DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "WINEPATH",
                     "WINESERVER", "WINELOADER"):
            env.pop(name, None)
        return env

    def wine(self, args, timeout=120):
        """Runs a Wine command to its end; its output goes to wine-output.txt."""
        self.wine_output.write("---- wine %s\n" % " ".join(args))
        self.wine_output.flush()
        try:
            return subprocess.run(["wine"] + args, env=self.wine_env(), cwd=self.tmp,
                                  stdin=subprocess.DEVNULL, stdout=self.wine_output,
                                  stderr=subprocess.STDOUT, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            raise DesktopError("wine %s did not finish within %d s" % (" ".join(args), timeout))

    def start_wine(self, args):
        """Starts a Wine program and leaves it running; its output goes to wine-output.txt."""
        self.wine_output.write("---- wine %s &\n" % " ".join(args))
        self.wine_output.flush()
        return subprocess.Popen(["wine"] + args, env=self.wine_env(), cwd=self.tmp,
                                stdin=subprocess.DEVNULL, stdout=self.wine_output,
                                stderr=subprocess.STDOUT, start_new_session=True)

    def make_prefix(self, folders_on_c=()):
        started = time.monotonic()
        if self.wine(["wineboot", "-i"]) != 0:
            raise DesktopError("wineboot could not make the prefix %s (see wine-output.txt)"
                               % self.prefix)
        reg = os.path.join(self.tmp, "fonts.reg")
        with open(reg, "w", encoding="ascii", newline="\r\n") as f:
            f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\n")
            for face, twin in FONT_REPLACEMENTS.items():
                f.write('"%s"="%s"\n' % (face, twin))
        if self.wine(["regedit", "/S", reg]) != 0:
            raise DesktopError("regedit could not import %s" % reg)
        for folder in folders_on_c:
            os.makedirs(os.path.join(self.prefix, "drive_c", *folder.split("/")), exist_ok=True)
        print("Wine prefix %s ready in %.0f s" % (self.prefix, time.monotonic() - started),
              flush=True)

    def echo(self, text):
        """What cmd's echo makes of text, which names a folder (%APPDATA% and the like)."""
        out = subprocess.run(["wine", "cmd", "/c", "echo", text], env=self.wine_env(),
                             capture_output=True, timeout=60).stdout.decode("utf-8", "replace")
        value = out.replace("\r", "").strip().splitlines()[-1]
        if not re.match(r"^[A-Za-z]:\\", value):
            raise DesktopError("Wine gave no folder for %s: %r" % (text, out))
        return value

    def unix(self, windows_path):
        """A path on the prefix's drive C: as the Linux side sees it."""
        if not windows_path.upper().startswith("C:\\"):
            raise DesktopError("not on drive C: %s" % windows_path)
        return os.path.join(self.prefix, "drive_c", *windows_path[3:].split("\\"))

    def reg_query(self, key, value=None):
        """`wine reg query`'s exit code and the values it lists, name -> (type, data)."""
        args = ["wine", "reg", "query", key] + (["/v", value] if value else [])
        done = subprocess.run(args, env=self.wine_env(), capture_output=True, timeout=60)
        values = {}
        for line in done.stdout.decode("utf-8", "replace").replace("\r", "").splitlines():
            parts = re.split(r"\s{4}", line.strip(), maxsplit=2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2])
        return done.returncode, values

    def stop_wine(self):
        """Ends every Wine process of the suite's prefix (the program, Wine's desktop process
        that hosts the tray, its services) and waits until the server has gone."""
        if not self.prefix or not os.path.isdir(self.prefix):
            return
        env = self.wine_env() if self.desktop and self.desktop.display else dict(
            os.environ, WINEPREFIX=self.prefix)
        for args in (["wineserver", "-k"], ["wineserver", "-w"]):
            try:
                subprocess.run(args, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=20)
            except subprocess.TimeoutExpired:
                print("wineserver %s did not finish within 20 s" % args[1], flush=True)

    def close_wine_desktop(self):
        """Wine's processes, then the desktop, then wine-output.txt."""
        self.stop_wine()
        if self.desktop:
            self.desktop.stop()
        if self.wine_output:
            self.wine_output.close()
