"""The suite's desktop: Xvfb, a tray host, and the user's hands and eyes on it.

Hands are xdotool (real pointer and key events through XTEST); eyes are
ImageMagick screenshots read back with tesseract. Label texts are not exposed
through X properties, so reading what a window says means reading its pixels:
each shot is enlarged three times and turned grey before OCR, and texts are
compared fuzzily (see text_match).
"""

import difflib
import os
import random
import re
import select
import subprocess
import time

CONVERT = "/usr/bin/convert"
IMPORT = "/usr/bin/import"
CMD_TIMEOUT = 20


class DesktopError(Exception):
    pass


def wait_until(predicate, timeout, interval=0.25):
    """Polls predicate until it returns something true or timeout seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return value
        time.sleep(interval)


class Desktop:
    def __init__(self, workdir, width=1280, height=1024):
        self.workdir = workdir
        self.width = width
        self.height = height
        self.display = None
        self.xvfb = None
        self.trayer = None

    # ---- start and stop -------------------------------------------------

    def start(self):
        self.start_display()
        self.trayer = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
             "--height", "32", "--SetDockType", "true", "--transparent", "false"],
            env=self.env(), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.workdir, "trayer.log"), "w"),
            start_new_session=True)
        if not wait_until(self.tray_panel, 15):
            raise DesktopError("trayer's panel did not appear within 15 s")

    def start_display(self):
        """Starts Xvfb on a free display, with no tray host yet."""
        # Display numbers well away from :0 and :99, which other tools take by habit.
        candidates = list(range(140, 190))
        random.shuffle(candidates)
        for number in candidates[:10]:
            if os.path.exists("/tmp/.X%d-lock" % number) or \
                    os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            if self.start_xvfb(number):
                return
        raise DesktopError("no Xvfb display could be started (see xvfb.log)")

    def start_xvfb(self, number):
        """Starts Xvfb on :number; False when that display turned out to be taken."""
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-screen", "0",
             "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.workdir, "xvfb.log"), "a"),
            start_new_session=True)
        os.close(write_end)
        # With a display given, Xvfb writes its number to the descriptor once it is ready.
        answer = b""
        deadline = time.monotonic() + 15
        while not answer.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                break
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            answer += chunk
        os.close(read_end)
        if answer.strip() != str(number).encode():
            stop_process(self.xvfb)
            self.xvfb = None
            return False
        self.display = ":%d" % number
        return True

    def stop(self):
        for proc in (self.trayer, self.xvfb):
            stop_process(proc)

    def env(self, extra=None):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        if extra:
            env.update(extra)
        return env

    # ---- X queries ------------------------------------------------------

    def run(self, args, check=False, timeout=CMD_TIMEOUT):
        try:
            proc = subprocess.run(args, env=self.env(), capture_output=True, text=True,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            raise DesktopError("command did not finish within %d s: %s" % (timeout, " ".join(args)))
        if check and proc.returncode != 0:
            raise DesktopError("%s failed: %s" % (" ".join(args), proc.stderr.strip()))
        return proc

    def xdotool(self, *args, check=True):
        return self.run(["xdotool"] + [str(a) for a in args], check=check).stdout

    def search(self, name=None, classname=None):
        """Visible windows whose title matches the regular expression name."""
        args = ["xdotool", "search", "--onlyvisible"]
        if name is not None:
            args += ["--name", name]
        if classname is not None:
            args += ["--classname", classname]
        out = self.run(args).stdout
        return [int(w) for w in out.split()]

    def geometry(self, window):
        """(x, y, width, height) of a window, x and y on the screen."""
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def tree(self):
        return self.run(["xwininfo", "-root", "-tree"]).stdout

    def tray_panel(self):
        for line in self.tree().splitlines():
            if '("panel" "trayer")' in line:
                return parse_tree_line(line)
        return None

    def docked_icons(self, instance):
        """Windows of the program `instance` docked in trayer's panel, as tree entries."""
        lines = self.tree().splitlines()
        found = []
        panel_indent = None
        for line in lines:
            indent = len(line) - len(line.lstrip())
            if '("panel" "trayer")' in line:
                panel_indent = indent
                continue
            if panel_indent is None:
                continue
            if indent <= panel_indent and line.strip():
                panel_indent = None
                continue
            if '("%s" ' % instance in line:
                entry = parse_tree_line(line)
                if entry:
                    found.append(entry)
        return found

    # ---- hands ----------------------------------------------------------

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window, check=False)

    def click_in(self, window, x, y, button=1):
        self.xdotool("mousemove", "--window", window, x, y, "click", button)

    def pointer_to(self, x, y):
        """Moves the pointer to x, y on the screen and waits until it is there. A pointer
        already there is left: xdotool's --sync then waits 15 s for a move that never comes."""
        where = dict(item.split(":", 1) for item in self.xdotool("getmouselocation").split()
                     if ":" in item)
        if (where.get("x"), where.get("y")) != (str(x), str(y)):
            self.xdotool("mousemove", "--sync", x, y)

    def click_at(self, x, y, button=1, repeat=1):
        self.pointer_to(x, y)
        time.sleep(0.2)
        if repeat > 1:
            self.xdotool("click", "--repeat", repeat, "--delay", 120, button)
        else:
            self.xdotool("click", button)

    def type_text(self, text):
        self.xdotool("type", "--delay", 15, text)

    def key(self, *keys):
        self.xdotool("key", *keys)

    def move(self, window, x, y):
        self.xdotool("windowmove", "--sync", window, x, y, check=False)
        self.xdotool("windowraise", window, check=False)

    # ---- eyes -----------------------------------------------------------

    def screenshot(self, window, path):
        self.xdotool("windowraise", window, check=False)
        time.sleep(0.3)
        self.run([IMPORT, "-window", str(window), path], check=True)
        return path

    def screenshot_root_crop(self, rect, path):
        x, y, w, h = rect
        full = path + ".root.png"
        self.run([IMPORT, "-window", "root", full], check=True)
        self.run([CONVERT, full, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path],
                 check=True)
        os.remove(full)
        return path

    def ocr(self, image):
        """The text tesseract reads in an image, by two page layouts joined."""
        big = image[:-4] + ".ocr.png"
        texts = []
        # Plain grey for ordinary text; a hard threshold as well, which turns the pale
        # text of a disabled box black.
        for extra, psm in (([], "3"), ([], "6"), (["-threshold", "85%"], "3")):
            self.run([CONVERT, image, "-resize", "300%", "-colorspace", "Gray"] + extra + [big],
                     check=True)
            out = self.run(["tesseract", big, "stdout", "--psm", psm], timeout=60)
            texts.append(out.stdout)
        os.remove(big)
        return "\n".join(texts)


def parse_tree_line(line):
    """A window entry of `xwininfo -tree`: id, size and absolute place."""
    m = re.search(r"(0x[0-9a-f]+) .*?(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+?(-?\d+)\+?(-?\d+)\s*$", line)
    if not m:
        return None
    return {"id": int(m.group(1), 16), "width": int(m.group(2)), "height": int(m.group(3)),
            "x": int(m.group(4)), "y": int(m.group(5)), "line": line.strip()}


def stop_process(proc, timeout=10):
    """Ends a process the suite started, then its group, within a bounded time."""
    if proc is None or proc.poll() is not None:
        return
    try:
        proc.terminate()
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, 9)
        except OSError:
            proc.kill()
        proc.wait(timeout=timeout)


# ---- reading texts ------------------------------------------------------

_CONFUSABLE = str.maketrans({"0": "o", "1": "l", "|": "l", "!": "l", "5": "s"})


def normalise(text):
    """Lower case, only letters, digits and '@', with look-alike characters folded."""
    text = text.lower().translate(_CONFUSABLE)
    return re.sub(r"[^a-z0-9@]", "", text)


def similarity(needle, haystack):
    """Best likeness (0..1) of needle to any stretch of haystack of about its length."""
    n, h = normalise(needle), normalise(haystack)
    if not n:
        return 1.0
    if n in h:
        return 1.0
    if len(h) < len(n):
        return difflib.SequenceMatcher(None, n, h).ratio()
    best = 0.0
    for width in (len(n) - 1, len(n), len(n) + 1):
        for start in range(0, max(1, len(h) - width + 1)):
            r = difflib.SequenceMatcher(None, n, h[start:start + width]).ratio()
            if r > best:
                best = r
                if best == 1.0:
                    return best
    return best


def text_match(needle, haystack, threshold=0.85):
    return similarity(needle, haystack) >= threshold
