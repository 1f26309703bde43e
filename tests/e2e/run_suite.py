#!/usr/bin/python3
"""End-to-end suite: the real brindlecap, driven as a user drives it.

On this machine alone it starts a virtual X display (Xvfb) with a tray host
(trayer), a real SMTP server on 127.0.0.1 and a copy of the brindlecap
executable in a folder of its own (its settings, log, lock and snoozed alarms
live next to it). Then it goes through one run of the program:

  1. first use: the first-use message, the Preferences window filled in with
     the keyboard and Browse, Save; the tray icon's tip names the next alarm;
  2. three alarms at one second, half a minute away from the minute check:
     one without an address, one mailed, one that the server refuses with
     "Relaying denied"; their windows open on time, cascaded, and say what
     became of each mail; Escape closes one, the Close button another; the tip
     moves on to the alarm left;
  3. the server taken away, the calendar file rewritten on disk (a new file
     renamed over it, as editors save): it is reloaded without the menu and its
     new alarms fire, the mail failure is shown with its reason and logged; then
     Reload Calendar from the tray menu, with its tray message; an alarm against a
     server that never greets opens its window on time, saying its mail is on its way;
     the server back 40 s later, the outbox delivers the mail and the window says so; Save
     from Preferences sends at once the mail of the edit that was waiting for its next try;
  4. the server back, the calendar rewritten in the standard layout (folded
     lines, UTC times, a daily series begun days ago, one event with a mailed
     alarm for two recipients and a shown one): three windows, one mail for
     each recipient, the event's time in the window; one of them snoozed;
  5. the tray still answers (double-click opens Preferences);
  6. Close from the tray menu;
  7. started again, with the snoozed alarm's time brought forward in its state
     file instead of waiting five minutes: it comes back once, as a reminder,
     without mail, and nothing else fires again; Close;
  8. a real CalDAV server (Radicale, dav_server.py) on 127.0.0.1 with a calendar, and the
     program started with a settings file that adds it to the calendar file: an alarm of each
     on time, the CalDAV one mailed; the server stopped and Reload Calendar from the tray
     menu: the tip names the calendar and why it cannot be read, the log says so once, and an
     alarm read before the stop still fires; closed and started again with the server still
     stopped, the calendar's kept copy gives its last alarm; Close.

The suite and the program run in a time zone away from UTC, so that a UTC time
read as local time shows, and the program in a fixed locale (British English),
so that the times it shows can be compared.

Each stage is a module of stages/ (in the order above: first_use, first_alarms,
edit_on_disk, menu_reload and outbox, standard_layout, tray_answers, close, snoozed_back,
caldav); the harness that starts the desktop, the server and the program, and reads and checks
what they show, is harness.py.

It prints one line per check and closes with "N passed, N failed".

    run_suite.py --binary build/app/brindlecap --out build/e2e-output
"""

import argparse
import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source folder clean

from harness import Suite  # noqa: E402
from stages import (caldav, close, edit_on_disk, first_alarms, first_use,  # noqa: E402
                    menu_reload, outbox, snoozed_back, standard_layout, tray_answers)

# The stages in their order.
STAGES = [first_use, first_alarms, edit_on_disk, menu_reload, outbox, standard_layout,
          tray_answers, close, snoozed_back, caldav]


class EndToEndSuite(Suite):
    """The suite's run of the Linux program: its stages in their order."""

    def stages(self):
        return [(stage.NAME, stage.run) for stage in STAGES]

    def ends_program(self, stage):
        return stage in (close.run, snoozed_back.run, caldav.run)

    def after_failed_stage(self, stage):
        """Without a saved first use the rest would only fail again, so the settings file
        stands in for it."""
        if stage is first_use.run:
            first_use.recover_with_settings_file(self)
        return True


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
    return EndToEndSuite(args.binary, args.out).run()


if __name__ == "__main__":
    sys.exit(main())
