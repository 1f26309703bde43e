#!/usr/bin/env python3
"""The layer check, on small trees of its own: each case one file with one include, and
whether the check must pass it."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "scripts", "check-layers.py")

CASES = [
    # (file, include line, passes)
    ("app/alarm_clock.cpp", '#include "calendar/alarm_entry.h"', True),
    ("app/alarm_clock.cpp", '#include "app/activity_log.h"', True),
    ("calendar/duration.cpp", '#include "app/alarm_clock.h"', False),       # up
    ("calendar/duration.cpp", '#include "notify/mail_date.h"', False),      # across
    ("platform/clock.h", '#include "platform/xdg/desktop_notifier.h"', False),  # a backend
    ("platform/xdg/desktop_notifier.cpp", '#include "platform/clock.h"', True),
    ("platform/xdg/desktop_notifier.cpp", '#include "platform/win/win_registry.h"', False),
    ("gui/main.cpp", '#include "platform/xdg/desktop_notifier.h"', True),
    ("tools/brindlecap_alarms.cpp", '#include "settings/settings.h"', True),
    ("tools/brindlecap_alarms.cpp", '#include "gui/program.h"', False),    # widgets' layer
    ("tools/brindlecap_alarms.cpp", '#include "platform/xdg/keychain_secret_store.h"', False),
    ("remote/subscription.cpp", '#include "notify/mail_server.h"', False),  # across
    ("settings/settings.h", '#include "duration.h"', False),                # no folder
    ("settings/settings.h", '#include "extra/thing.h"', False),             # in no layer
    ("app/tray_status.cpp", "#include <QString>", True),
    ("app/tray_status.cpp", "#include <QWidget>", False),                   # widgets
    ("gui/tray_icon.cpp", "#include <QSystemTrayIcon>", True),
    ("tests/app/x_test.cpp", '#include "gui/program.h"', True),
    ("tests/app/x_test.cpp", '#include "tests/support/fakes/fake_clock.h"', True),
    ("tests/app/x_test.cpp", '#include "tests/gui/prefs_harness.h"', False),  # another's helper
    ("tests/app/x_test.cpp", "#include <QDialog>", False),
    ("tests/gui/x_test.cpp", "#include <QDialog>", True),
]


def run_case(path, line):
    with tempfile.TemporaryDirectory() as root:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full))
        with open(full, "w") as f:
            f.write("#pragma once\n%s\n" % line)
        subprocess.run(["git", "init", "-q", root], check=True)
        subprocess.run(["git", "-C", root, "add", "."], check=True)
        return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


def main():
    failures = 0
    for path, line, passes in CASES:
        result = run_case(path, line)
        ok = (result.returncode == 0) == passes
        if not ok or (not passes and path not in result.stdout):
            failures += 1
            print("FAIL  %s: %s: expected %s, got exit %d\n%s" % (
                path, line, "pass" if passes else "failure", result.returncode, result.stdout))
    print("check-layers test: %d cases, %d failed" % (len(CASES), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
