#!/usr/bin/python3
"""End-to-end stage: an alarm's mail through STARTTLS with sign-in, the password in the keyring.

The mail server here is set up as providers set theirs up: STARTTLS required before anything
else, sign-in required before MAIL. Its certificate comes from an authority the system does not
know, so the program reaches it only by trusting that one certificate (trust= in the settings).
The password lives in a real Secret Service (gnome-keyring-daemon), stored there by
`brindlecap --set-smtp-password`.

Everything runs on a private session bus of the stage's own, with a throw-away HOME: the stage
starts itself again inside `dbus-run-session` when the bus it finds is not its own. Inside it
starts the keyring, unlocked, with no display (a locked keyring with a display would open a
prompt and wait for ever), the mail server (tests/notify/smtp_sink.py), a virtual desktop
(Xvfb and trayer, desktop.py) and a copy of the executable in a fresh folder, and then:

  1. the settings with security=starttls and a user name, but no trusted certificate;
     --set-smtp-password stores the password (checked in the keyring itself);
  2. --send-test-mail fails on the certificate and names its fingerprint; with trust= it is
     sent, over TLS and signed in;
  3. a wrong password stored: the test mail is refused with the server's 535, and no password
     shows in the output or the log; the right password again;
  4. the program started in the tray (no first-use message), an alarm half a minute ahead
     fires its window ("Alert Sent To:") and its mail arrives over STARTTLS, signed in; the log
     says SENT and holds no password in any form;
  5. Close from the tray menu ends the program.

It prints one line per check and closes with "N passed, N failed".

    mail_security.py --binary build/app/brindlecap --out build/e2e-output

Screenshots, the log and the server's mails go to OUT/mail-security.
"""

import argparse
import base64
import datetime
import json
import os
import re
import secrets
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source folder clean

from calendar_file import Alarm, write_calendar  # noqa: E402
from desktop import Desktop, DesktopError, normalise, stop_process, text_match, wait_until  # noqa: E402
from suite_results import Results, StageFailed  # noqa: E402

PYTHON = "/usr/bin/python3"
SINK = os.path.join(TESTS, "notify", "smtp_sink.py")
MAKE_CERTIFICATES = os.path.join(TESTS, "support", "make_test_certificates.sh")
# A bus on which nothing is started on demand: the Secret Service is there only because the
# stage starts it.
BUS_CONFIG = os.path.join(TESTS, "platform", "session_bus.conf")

# Set for the stage inside its own bus: the bus address it was started from ("" for none), so
# that a stage started from within another stage's bus still gets one of its own.
OUTER_BUS = "BRINDLECAP_MAIL_SECURITY_OUTER_BUS"
SCRATCH = "BRINDLECAP_MAIL_SECURITY_SCRATCH"
# What steers QtKeychain to another keyring (KWallet), points the keyring daemon at the user's
# own files, or hands the commands a display they must do without.
FOREIGN = ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
           "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID",
           "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
           "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK", "SESSION_MANAGER")
STAGE_LIMIT = 240      # seconds for the whole stage, set-up and clean-up included

SECRET_SERVICE = "org.freedesktop.secrets"
KEYRING_SERVICE = "brindlecap"   # the service the program keeps its passwords under
SENDER = "alerts@example.com"
USER = "alerts@example.com"      # providers take the whole address as the user name
RECIPIENT = "bob@example.org"
TEST_RECIPIENT = "carol@example.org"
SUMMARY = "Quarterly filing"
SENT_TO = " :: Alert Sent To: "
ALERT_TITLE = "^Alert Notification$"

COMMAND_WAIT = 60      # the mailer's own limits (30 s a reply, 60 s a conversation) end first
WINDOW_WAIT = 10
ALARM_LEAD = 30        # seconds from the program's start to its alarm
ALARM_SLACK = 15       # seconds after the alarm's moment for its window and mail
EXIT_WAIT = 15


def password_forms(password):
    """The password as it may leak: itself, base64 as AUTH LOGIN sends it, and the AUTH PLAIN
    token it is part of."""
    plain = "\0%s\0%s" % (USER, password)
    return [password, base64.b64encode(password.encode()).decode(),
            base64.b64encode(plain.encode()).decode()]


def leaks(text, passwords):
    """The forms of any of the passwords found in text, named without showing them. Case is
    ignored: the log writes its lines in capitals."""
    found = []
    text = text.lower()
    for number, password in enumerate(passwords, 1):
        for kind, form in zip(("itself", "base64", "AUTH PLAIN token"), password_forms(password)):
            if form.lower() in text:
                found.append("password %d (%s)" % (number, kind))
    return found


def keyring_items(service):
    """{account: secret} of the passwords the Secret Service keeps for `service`, read over
    the session bus as any client reads them (python3-dbus)."""
    import dbus
    bus = dbus.SessionBus()
    secrets_api = dbus.Interface(bus.get_object(SECRET_SERVICE, "/org/freedesktop/secrets"),
                                 "org.freedesktop.Secret.Service")
    _, session = secrets_api.OpenSession("plain", dbus.String("", variant_level=1))
    # libsecret (QtKeychain's backend) files an entry under "server" (the service) and "user"
    # (the account).
    unlocked, locked = secrets_api.SearchItems({"server": service})
    items = {}
    if unlocked:
        for path, secret in secrets_api.GetSecrets(unlocked, session).items():
            item = dbus.Interface(bus.get_object(SECRET_SERVICE, path),
                                  "org.freedesktop.DBus.Properties")
            attributes = item.Get("org.freedesktop.Secret.Item", "Attributes")
            value = bytes(secret[2]).decode("utf-8", "replace")
            if str(attributes.get("type", "")) == "base64":
                value = base64.b64decode(value).decode("utf-8", "replace")
            items[str(attributes.get("user", ""))] = value
    for path in locked:
        items.setdefault("(locked) %s" % path, None)
    return items


def bus_name_owned(name):
    import dbus
    try:
        return bool(dbus.SessionBus().name_has_owner(name))
    except dbus.DBusException:
        return False


class Stage:
    def __init__(self, binary, out, scratch):
        self.binary = os.path.abspath(binary)
        self.out = os.path.join(os.path.abspath(out), "mail-security")
        self.tmp = scratch
        self.r = Results()
        self.keyring = None
        self.sink = None
        self.desktop = None
        self.program = None
        self.shots = []
        self.password = "Pw-" + secrets.token_urlsafe(12)
        self.wrong_password = "Pw-" + secrets.token_urlsafe(12)
        self.command_outputs = []

    # ================================================================ plumbing

    def setup(self):
        if os.path.isdir(self.out):
            shutil.rmtree(self.out)
        os.makedirs(self.out)
        self.prog_dir = os.path.join(self.tmp, "program")
        self.certs = os.path.join(self.tmp, "certs")
        self.mails = os.path.join(self.tmp, "mails")
        self.calendar = os.path.join(self.tmp, "calendar.ics")
        for d in (self.prog_dir, self.certs, self.mails):
            os.makedirs(d)
        self.exe = os.path.join(self.prog_dir, "brindlecap")
        shutil.copy2(self.binary, self.exe)
        self.settings = os.path.join(self.prog_dir, "brindlecap.txt")
        self.log = os.path.join(self.prog_dir, "brindlecap.log")
        print("program folder: %s" % self.prog_dir, flush=True)

        self.start_keyring()
        made = subprocess.run(["sh", MAKE_CERTIFICATES, self.certs], capture_output=True,
                              text=True, timeout=60)
        if made.returncode != 0:
            raise DesktopError("the test certificates could not be made: %s" % made.stderr)
        with open(os.path.join(self.certs, "good.sha256")) as f:
            self.fingerprint = f.read().strip()
        self.start_sink()
        self.desktop = Desktop(self.tmp)
        self.desktop.start()
        print("display %s, tray host up" % self.desktop.display, flush=True)

    def start_keyring(self):
        # --unlock reads the login keyring's password from standard input; the first use makes
        # the keyring, and it becomes the default collection.
        self.keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=open(os.path.join(self.out, "keyring.log"), "w"),
            stderr=subprocess.STDOUT)
        self.keyring.stdin.write(b"throw-away\n")
        self.keyring.stdin.close()
        if not wait_until(lambda: bus_name_owned(SECRET_SERVICE) or self.keyring.poll() is not None,
                          15, 0.1) or not bus_name_owned(SECRET_SERVICE):
            raise DesktopError("no Secret Service came up (see keyring.log)")
        print("keyring up on the stage's own bus", flush=True)

    def start_sink(self):
        cert, key = (os.path.join(self.certs, "good." + ext) for ext in ("pem", "key"))
        self.sink = subprocess.Popen(
            [PYTHON, SINK, self.mails, "--starttls", cert, key, "--login", USER, self.password],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=open(os.path.join(self.out, "mail-server.log"), "w"), text=True,
            start_new_session=True)
        ready, _, _ = select.select([self.sink.stdout], [], [], 15)
        line = self.sink.stdout.readline() if ready else ""
        if not line.startswith("PORT "):
            raise DesktopError("the mail server did not start (see mail-server.log)")
        self.server = "127.0.0.1:%d" % int(line.split()[1])
        print("mail server on %s: STARTTLS and sign-in required" % self.server, flush=True)

    def stop_sink(self):
        if self.sink is None or self.sink.poll() is not None:
            return
        # It ends when its standard input closes.
        self.sink.stdin.close()
        try:
            self.sink.wait(timeout=5)
        except subprocess.TimeoutExpired:
            stop_process(self.sink)

    def cleanup(self):
        stop_process(self.program)
        self.stop_sink()
        if self.desktop:
            self.desktop.stop()
        stop_process(self.keyring)

    def write_settings(self, trust):
        lines = [self.calendar, self.server, SENDER, "security=starttls", "user=" + USER]
        if trust:
            lines.append("trust=" + self.fingerprint)
        with open(self.settings, "wb") as f:
            f.write("".join(line + "\r\n" for line in lines).encode())

    def command(self, args, stdin=""):
        """Runs a command-line mode of the copy, without a display; (exit code, output)."""
        env = dict(os.environ)
        for name in FOREIGN:
            env.pop(name, None)
        env["QT_QPA_PLATFORM"] = "offscreen"  # never needed; a display lookup would show here
        try:
            proc = subprocess.run([self.exe] + args, cwd=self.tmp, env=env, input=stdin,
                                  capture_output=True, text=True, timeout=COMMAND_WAIT)
        except subprocess.TimeoutExpired:
            return None, "(no answer within %d s)" % COMMAND_WAIT
        output = proc.stdout + proc.stderr
        self.command_outputs.append("$ brindlecap %s\n%s(exit %d)\n"
                                    % (" ".join(args), output, proc.returncode))
        return proc.returncode, output

    def received(self):
        """The mails the server took, oldest first, as its records with the raw message."""
        mails = []
        for name in sorted(os.listdir(self.mails), key=lambda n: int(n.split(".")[0])):
            if name.endswith(".json"):
                base = os.path.join(self.mails, name[:-len(".json")])
                with open(base + ".json") as f:
                    record = json.load(f)
                with open(base + ".body", "rb") as f:
                    record["body"] = f.read().decode("latin-1")
                mails.append(record)
        return mails

    def log_text(self):
        try:
            with open(self.log, "rb") as f:
                return f.read().decode("latin-1")
        except OSError:
            return ""

    def log_messages(self):
        """The log's lines without their time stamps."""
        return [line.split("] ", 1)[1] if line.startswith("[") and "] " in line else line
                for line in self.log_text().splitlines()]

    def program_output(self):
        try:
            with open(os.path.join(self.out, "program-output.txt"), "rb") as f:
                return f.read().decode("latin-1")
        except OSError:
            return ""

    def shot(self, window, name):
        path = os.path.join(self.out, name)
        self.desktop.screenshot(window, path)
        self.shots.append(path)
        return path

    def program_windows(self):
        return set(self.desktop.search(classname="brindlecap"))

    def tray_icon(self):
        icons = self.desktop.docked_icons("brindlecap")
        return icons[0] if icons else None

    # ================================================================ steps

    def step_password(self):
        self.write_settings(trust=False)
        code, output = self.command(["--set-smtp-password"], self.password + "\n")
        self.r.require("--set-smtp-password with the password on standard input exits 0",
                       code == 0, output)
        account = "%s@127.0.0.1" % USER
        items = keyring_items(KEYRING_SERVICE)
        self.r.require("the keyring holds the password under \"%s\" for %s"
                       % (KEYRING_SERVICE, account), items.get(account) == self.password,
                       "accounts found: %s" % sorted(items))
        self.r.check("the settings file holds no password",
                     not leaks(open(self.settings, "rb").read().decode("latin-1"),
                               [self.password]))

    def step_trust(self):
        code, output = self.command(["--send-test-mail", TEST_RECIPIENT])
        self.r.check("without trust=, the test mail fails on the certificate (exit 1)",
                     code == 1 and "could not be sent" in output, output)
        self.r.check("... and names the certificate's SHA-256 fingerprint to trust",
                     self.fingerprint in output, "wanted %s in:\n%s" % (self.fingerprint, output))
        self.r.check("... and nothing reached the server", not self.received(),
                     json.dumps(self.received(), indent=1))

        self.write_settings(trust=True)
        code, output = self.command(["--send-test-mail", TEST_RECIPIENT])
        self.r.require("with trust=<fingerprint>, --send-test-mail exits 0 and says it was sent",
                       code == 0 and "was sent" in output, output)
        mails = self.received()
        self.r.require("the server received the test mail", len(mails) == 1,
                       json.dumps(mails, indent=1))
        mail = mails[0]
        self.r.check("the test mail came over TLS, signed in as %s, to %s" % (USER, TEST_RECIPIENT),
                     mail["tls"] and mail["login"] == USER and mail["rcpt_tos"] == [TEST_RECIPIENT]
                     and mail["mail_from"] == SENDER, json.dumps(mail, indent=1))

    def step_wrong_password(self):
        code, output = self.command(["--set-smtp-password"], self.wrong_password + "\n")
        self.r.require("a wrong password replaces it (--set-smtp-password exits 0)",
                       code == 0 and keyring_items(KEYRING_SERVICE).get("%s@127.0.0.1" % USER)
                       == self.wrong_password, output)
        before = len(self.received())
        code, output = self.command(["--send-test-mail", TEST_RECIPIENT])
        self.r.check("with the wrong password --send-test-mail exits 1 with the server's 535",
                     code == 1 and "535" in output, output)
        self.r.check("the refused sign-in delivered nothing", len(self.received()) == before)
        found = leaks(output, [self.password, self.wrong_password])
        self.r.check("no password in the command's output", not found, ", ".join(found))
        found = leaks(self.log_text(), [self.password, self.wrong_password])
        self.r.check("no password in the log", not found, ", ".join(found))

        code, output = self.command(["--set-smtp-password"], self.password + "\n")
        self.r.require("the right password again (--set-smtp-password exits 0)",
                       code == 0 and keyring_items(KEYRING_SERVICE).get("%s@127.0.0.1" % USER)
                       == self.password, output)

    def step_alarm(self):
        self.due = (datetime.datetime.now() + datetime.timedelta(seconds=ALARM_LEAD)) \
            .replace(microsecond=0)
        write_calendar(self.calendar, [Alarm(SUMMARY, self.due, address=RECIPIENT)])
        before = len(self.received())
        messages_before = len(self.log_messages())

        env = self.desktop.env({"QT_QPA_PLATFORM": "xcb"})
        for name in list(env):
            if name.startswith("QT_") and name != "QT_QPA_PLATFORM":
                del env[name]
        env.pop("SESSION_MANAGER", None)
        # The session bus stays: it is where the keyring is. It has no tray watcher, so the icon
        # docks by XEmbed in trayer.
        self.program = subprocess.Popen(
            [self.exe], cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
            stdout=open(os.path.join(self.out, "program-output.txt"), "w"),
            stderr=subprocess.STDOUT, start_new_session=True)
        print("-- alarm due at %s" % self.due.strftime("%H:%M:%S"), flush=True)

        loaded = wait_until(lambda: "RELOADED CALENDAR DATA INTO MEMORY"
                            in self.log_messages()[messages_before:], WINDOW_WAIT)
        self.r.require("the program starts and loads the calendar", loaded,
                       "\n".join(self.log_messages()))
        icon = wait_until(self.tray_icon, WINDOW_WAIT)
        self.r.require("the tray icon docks in the tray host", icon is not None,
                       self.desktop.tree())
        self.r.check("no first-use message and no Preferences window: the settings are complete",
                     not self.desktop.search(name="^Brindlecap$")
                     and not self.desktop.search(name="^Preferences$"),
                     self.desktop.tree())

        deadline = self.due + datetime.timedelta(seconds=ALARM_SLACK)
        windows = wait_until(lambda: self.desktop.search(name=ALERT_TITLE),
                             max(1, (deadline - datetime.datetime.now()).total_seconds()), 0.5)
        seen = datetime.datetime.now()
        self.r.require("the alarm opens its window by %s" % deadline.strftime("%H:%M:%S"),
                       bool(windows), "no window titled %s" % ALERT_TITLE)
        self.r.check("... not before the alarm's moment",
                     seen >= self.due - datetime.timedelta(seconds=1),
                     "seen %s" % seen.strftime("%H:%M:%S"))
        text = self.desktop.ocr(self.shot(windows[0], "alert.png"))
        wanted = SUMMARY + SENT_TO + RECIPIENT
        self.r.check("the window says \"%s\"" % wanted,
                     text_match(wanted, text) and "alertnotsentto" not in normalise(text), text)

        mails = wait_until(lambda: self.received()[before:], 5)
        self.r.require("the server received the alarm's mail", len(mails) == 1,
                       json.dumps(mails, indent=1))
        mail = mails[0]
        self.r.check("the alarm's mail came over STARTTLS, signed in as %s, to %s"
                     % (USER, RECIPIENT),
                     mail["tls"] and mail["login"] == USER and mail["rcpt_tos"] == [RECIPIENT]
                     and mail["mail_from"] == SENDER, json.dumps(mail, indent=1))
        self.r.check("its body is the summary", mail["body"].rstrip("\r\n") == SUMMARY,
                     repr(mail["body"]))
        sent = "SENT ALERT EMAIL NOTIFICATION TO: %s FROM: %s" % (RECIPIENT.upper(), SENDER.upper())
        self.r.check("the log says \"%s\"" % sent,
                     sent in self.log_messages()[messages_before:], self.log_text())

    def step_close(self):
        icon = wait_until(self.tray_icon, WINDOW_WAIT)
        self.r.require("the tray icon is still docked", icon is not None)
        before = self.program_windows()
        self.desktop.click_at(icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2, 3)
        menu = wait_until(lambda: sorted(self.program_windows() - before), 5)
        self.r.require("a right click on the tray icon opens its menu", bool(menu))
        self.desktop.key("c")
        try:
            code = self.program.wait(timeout=EXIT_WAIT)
        except subprocess.TimeoutExpired:
            code = None
        self.r.check("Close from the tray menu ends the program (exit 0) within %d s" % EXIT_WAIT,
                     code == 0, "exit code %s" % code)
        messages = self.log_messages()
        self.r.check("\"SHUTTING DOWN...\" is the last log line",
                     bool(messages) and messages[-1] == "SHUTTING DOWN...",
                     "\n".join(messages[-5:]))

    def step_no_leaks(self):
        passwords = [self.password, self.wrong_password]
        for what, text in (("the log", self.log_text()),
                           ("the program's output", self.program_output()),
                           ("the commands' output", "\n".join(self.command_outputs)),
                           ("the settings file", open(self.settings, "rb").read().decode("latin-1"))):
            found = leaks(text, passwords)
            self.r.check("no password, nor its base64, in %s" % what, not found, ", ".join(found))

    # ================================================================ run

    def keep_artefacts(self):
        for src in (self.log, self.settings, self.calendar):
            if src and os.path.exists(src):
                shutil.copyfile(src, os.path.join(self.out, os.path.basename(src)))
        if os.path.isdir(self.mails):
            shutil.copytree(self.mails, os.path.join(self.out, "mails"), dirs_exist_ok=True)
        with open(os.path.join(self.out, "commands.txt"), "w") as f:
            f.write("\n".join(self.command_outputs))

    def report_failure(self):
        print("\n---- brindlecap.log ----")
        print(self.log_text().rstrip() or "(no log)")
        print("---- commands ----")
        print("\n".join(self.command_outputs).rstrip() or "(none ran)")
        print("---- program output: %s" % os.path.join(self.out, "program-output.txt"))
        print("---- screenshots ----")
        for p in self.shots:
            print(p)

    def run(self):
        started = time.monotonic()
        steps = [
            ("the password into the keyring", self.step_password),
            ("the server's certificate trusted, the test mail", self.step_trust),
            ("a wrong password", self.step_wrong_password),
            ("the alarm's mail", self.step_alarm),
            ("Close", self.step_close),
            ("no password anywhere", self.step_no_leaks),
        ]
        try:
            self.setup()
            for name, step in steps:
                print("== %s (at %.0f s)" % (name, time.monotonic() - started), flush=True)
                step()
        except StageFailed as e:
            print("   (stage stopped: %s)" % e, flush=True)
        except (KeyboardInterrupt, SystemExit) as e:
            self.r.check("the stage ran to its end without being stopped from outside", False,
                         repr(e))
        except Exception as e:  # the machinery broke: still clean up and count it
            self.r.check("the stage's own machinery works", False,
                         "".join(traceback.format_exception(e)))
        finally:
            self.cleanup()
            if os.path.isdir(self.out):
                self.keep_artefacts()
        if self.r.failed:
            self.report_failure()
        print("output folder: %s" % self.out)
        print("took %.0f s" % (time.monotonic() - started))
        print("%d passed, %d failed" % (self.r.passed, len(self.r.failed)))
        return 0 if not self.r.failed and self.r.passed > 0 else 1


# ==================================================================== the stage's own bus

def on_own_bus():
    outer = os.environ.get(OUTER_BUS)
    here = os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")
    return outer is not None and here != "" and here != outer and os.environ.get(SCRATCH)


def run_on_own_bus(argv):
    """Starts the stage again inside dbus-run-session, with a throw-away HOME and runtime
    folder; relays its output and returns its exit code."""
    if not shutil.which("dbus-run-session"):
        print("FAIL  dbus-run-session is there (package dbus)")
        print("0 passed, 1 failed")
        return 1
    scratch = tempfile.mkdtemp(prefix="brindlecap-mail-security-")
    home, runtime = os.path.join(scratch, "home"), os.path.join(scratch, "runtime")
    os.makedirs(home, mode=0o700)
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ)
    for name in FOREIGN + ("DBUS_SESSION_BUS_ADDRESS",):
        env.pop(name, None)
    env.update({"HOME": home, "XDG_RUNTIME_DIR": runtime, SCRATCH: scratch,
                OUTER_BUS: os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")})
    child = subprocess.Popen(
        ["dbus-run-session", "--config-file=" + BUS_CONFIG, "--", PYTHON,
         os.path.abspath(__file__)] + argv,
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        start_new_session=True)

    def stop_child(*_):
        # The stage cleans up after itself on SIGTERM; the bus and the keyring go with it.
        try:
            os.killpg(child.pid, signal.SIGTERM)
        except OSError:
            pass

    signal.signal(signal.SIGTERM, stop_child)
    signal.signal(signal.SIGHUP, stop_child)
    signal.signal(signal.SIGINT, stop_child)
    summary = False
    deadline = time.monotonic() + STAGE_LIMIT
    timed_out = False
    buffered = b""
    while True:
        left = deadline - time.monotonic()
        if left <= 0 and not timed_out:
            timed_out = True
            print("FAIL  the stage ends within %d s" % STAGE_LIMIT, flush=True)
            stop_child()
            deadline = time.monotonic() + 20
            continue
        if left <= 0:
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except OSError:
                pass
            break
        ready, _, _ = select.select([child.stdout], [], [], min(left, 1.0))
        if not ready:
            continue
        chunk = os.read(child.stdout.fileno(), 65536)
        if not chunk:
            break
        buffered += chunk
        *lines, buffered = buffered.split(b"\n")
        for line in lines:
            text = line.decode("utf-8", "replace")
            summary = summary or re.fullmatch(r"\d+ passed, \d+ failed", text) is not None
            print(text, flush=True)
    if buffered:
        print(buffered.decode("utf-8", "replace"), flush=True)
    code = child.wait()
    if code < 0:  # ended by a signal: the shell's way of saying which
        code = 128 - code
    if timed_out or not summary:
        if not timed_out:
            print("FAIL  the stage ran to its end (exit code %d)" % code, flush=True)
        print("0 passed, 1 failed", flush=True)
        code = code or 1
    if code == 0:
        shutil.rmtree(scratch, ignore_errors=True)
    else:
        print("stage folder kept: %s" % scratch, flush=True)
    return code


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, help="the brindlecap executable to copy")
    parser.add_argument("--out", required=True, help="folder whose mail-security/ gets the "
                                                     "screenshots and artefacts")
    args = parser.parse_args()
    if not os.access(args.binary, os.X_OK):
        print("no executable at %s" % args.binary)
        print("0 passed, 1 failed")
        return 1
    if not on_own_bus():
        return run_on_own_bus(sys.argv[1:])
    # A stop from outside still runs the clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    return Stage(args.binary, args.out, os.environ[SCRATCH]).run()


if __name__ == "__main__":
    sys.exit(main())
