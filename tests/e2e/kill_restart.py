#!/usr/bin/python3
"""The kill test: the real program, killed with SIGKILL at random moments and started again,
under a calendar of alarms a few seconds apart.

    kill_restart.py --binary build-test/app/brindlecap [--rounds 30] [--seed N]

Each run is on Qt's offscreen platform (no desktop needed) with a loopback mail server. A run
lives a random 0.3 to 2.5 s, then is killed, and every other time the next starts only after a
pause (alarms fall due while none runs); once the last alarm's moment has passed, a last run is
left to settle. The program appends each alert window's text to the file named by
BRINDLECAP_ALERT_TRACE as it opens; the mail server stores what it receives. Checks:
  - every alarm shown by a window exactly once over all the runs (missed ones say so), the
    mailed ones too: a window opens at the alarm's moment, before its mail is sent;
  - every address mailed at least once (the mail is in the outbox on disk before its first
    try) and at most twice (a run killed during the conversation sends it again), the two
    with the same Message-ID.
Exit code 0 when every check passed.
"""

import argparse
import datetime
import email
import os
import random
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from calendar_file import StandardAlarm, StandardEvent, write_standard_calendar  # noqa: E402
from mail_server import read_store  # noqa: E402

SENDER = "brindlecap@kill.test"
ALARMS = 14          # alarms in the calendar
FIRST_AFTER = 4.0    # seconds from the suite's start to the first alarm
APART = 2.0          # seconds between two alarms
SETTLE = 6.0         # seconds the last run is given after the last alarm
MAILED_EVERY = 3     # every third alarm mails an address of its own


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_server(port, store, log):
    server = subprocess.Popen(
        ["/usr/bin/python3", os.path.join(HERE, "mail_server.py"), "--port", str(port),
         "--store", store],
        stdout=subprocess.PIPE, stderr=log, text=True, start_new_session=True)
    ready, _, _ = select.select([server.stdout], [], [], 15)
    if not ready or server.stdout.readline().strip() != "READY":
        server.kill()
        raise SystemExit("kill test: the mail server did not start")
    return server


def kill(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
    process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", action="store_true", help="keep the folder after a pass")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("kill test: seed %d" % seed, flush=True)

    tmp = tempfile.mkdtemp(prefix="brindlecap-kill-")
    folder = os.path.join(tmp, "program")
    store = os.path.join(tmp, "mail-store")
    os.makedirs(folder)
    os.makedirs(store)
    exe = os.path.join(folder, "brindlecap")
    shutil.copy2(args.binary, exe)
    trace = os.path.join(tmp, "alert-trace.txt")
    calendar = os.path.join(tmp, "kill.ics")
    server_log = open(os.path.join(tmp, "mail-server.log"), "w")
    output = open(os.path.join(tmp, "program-output.txt"), "w")
    port = free_port()
    server = start_server(port, store, server_log)

    # Whole seconds: the program's alarms are.
    start = datetime.datetime.now().replace(microsecond=0) + datetime.timedelta(seconds=1)
    alarms = []
    for i in range(ALARMS):
        due = start + datetime.timedelta(seconds=FIRST_AFTER + i * APART)
        summary = "Kill test %02d" % (i + 1)
        mailed = i % MAILED_EVERY == 1
        address = "person%02d@kill.test" % (i + 1) if mailed else None
        # The event a minute after its alarm: a missed alarm's event is still ahead, so it mails.
        alarm = (StandardAlarm("EMAIL", at=due, attendees=[address]) if mailed
                 else StandardAlarm("DISPLAY", at=due))
        alarms.append({"summary": summary, "due": due, "address": address})
        event = StandardEvent(summary, due + datetime.timedelta(minutes=1), alarms=[alarm])
        alarms[-1]["event"] = event
    write_standard_calendar(calendar, [a["event"] for a in alarms])
    with open(os.path.join(folder, "brindlecap.txt"), "wb") as f:
        f.write(("%s\r\n127.0.0.1:%d\r\n%s\r\n" % (calendar, port, SENDER)).encode())

    env = dict(os.environ)
    for name in list(env):
        if name.startswith("QT_") or name.startswith("LC_") or name == "LANGUAGE":
            del env[name]
    for name in ("DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update({"QT_QPA_PLATFORM": "offscreen", "BRINDLECAP_ALERT_TRACE": trace,
                "HOME": tmp, "XDG_RUNTIME_DIR": tmp, "LANG": "C.UTF-8"})

    last_due = alarms[-1]["due"].timestamp()
    rounds = 0
    program = None
    try:
        while True:
            rounds += 1
            program = subprocess.Popen([exe], cwd=tmp, env=env, stdin=subprocess.DEVNULL,
                                       stdout=output, stderr=subprocess.STDOUT,
                                       start_new_session=True)
            if rounds >= args.rounds or time.time() > last_due:
                # The last run: everything due by now fires in it, and nothing more comes.
                time.sleep(max(0.0, last_due - time.time()) + SETTLE)
                kill(program)
                break
            time.sleep(rng.uniform(0.3, 2.5))
            kill(program)
            # Down for a while now and then, so that some alarms fall due while none runs.
            if rng.random() < 0.5:
                time.sleep(rng.uniform(0.5, 3.0))
    finally:
        if program:
            kill(program)
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()

    shown = []
    if os.path.exists(trace):
        with open(trace, encoding="utf-8") as f:
            shown = [line.rstrip("\n") for line in f if line.strip()]
    mails = read_store(store)
    print("kill test: %d runs, %d windows, %d mails" % (rounds, len(shown), len(mails)),
          flush=True)

    failed = []

    def check(ok, text):
        print("%s %s" % ("PASS" if ok else "FAIL", text), flush=True)
        if not ok:
            failed.append(text)

    def belongs(line, summary):
        # The summary, then its notice (" :: ...") or, its mail still on its way, the line
        # that says so (the trace joins a window's lines with spaces).
        return line == summary or line.startswith(summary + " ")

    for alarm in alarms:
        summary = alarm["summary"]
        windows = [line for line in shown if belongs(line, summary)]
        missed = [line for line in windows if " :: Missed alarm, due " in line]
        detail = "%s: %d window(s)%s" % (summary, len(windows),
                                          " (%d as missed)" % len(missed) if missed else "")
        check(len(windows) == 1, detail + ", exactly one")
        if alarm["address"] is not None:
            to = [m for m in mails if alarm["address"] in m["rcpt_tos"]]
            check(1 <= len(to) <= 2, "%s: %d mail(s) to %s, at least one and at most two"
                  % (summary, len(to), alarm["address"]))
            ids = {email.message_from_string(m["content"]).get("Message-ID") for m in to}
            check(len(to) < 2 or (len(ids) == 1 and None not in ids),
                  "%s: its mails share one Message-ID (%s)"
                  % (summary, ", ".join(sorted(str(i) for i in ids))))
    strangers = [line for line in shown if not any(belongs(line, a["summary"]) for a in alarms)]
    check(not strangers, "no window for anything else (%s)" % "; ".join(strangers))

    if failed:
        print("kill test: FAILED (seed %d): %s" % (seed, "; ".join(failed)))
        print("kept: %s" % tmp)
        for name in ("alert-trace.txt", "program/brindlecap.log", "program/brindlecap.state"):
            path = os.path.join(tmp, name)
            if os.path.exists(path):
                print("---- %s" % name)
                with open(path, "rb") as f:
                    print(f.read().decode("utf-8", "replace").rstrip())
        return 1
    print("kill test: passed")
    if args.keep:
        print("kept: %s" % tmp)
    else:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
