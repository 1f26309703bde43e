"""Stage 3: the server taken away, the calendar file rewritten on disk (a new file renamed over
it, as editors save): it is loaded without the menu, its new alarms fire, and the mail that
cannot go out is told in its window and the log."""

from calendar_file import Alarm, write_calendar
from desktop import wait_until
from moments import alarm_moment
from suite_constants import BOB, NO_MAIL, NOT_SENT_TO

NAME = "server stopped, calendar saved on disk"


def run(suite):
    suite.stop_server()
    suite.r.check("the mail server is stopped (connections refused)",
                  wait_until(suite.server_refuses, 5))
    m2 = alarm_moment(10, suite.tick_origin)
    second_alarms = [
        Alarm("Offline backup", m2, address=BOB, kind="task"),
        Alarm("Renamed standup", m2),
    ]
    loaded = suite.save_on_disk(
        "edit", lambda: write_calendar(suite.calendar, suite.first_alarms + second_alarms))
    if not loaded:
        suite.r.check("the alarms saved on disk fire without a menu reload", False,
                      "not tried: the file was not loaded")
        return
    print("-- new alarms due at %s" % m2.strftime("%H:%M:%S"), flush=True)
    found, began = suite.wait_alerts(2, m2)
    suite.r.check("the file saved on disk, with no menu reload: its two new alarms open two "
                  "windows (server down)", len(found) == 2, "found %d" % len(found))
    suite.check_on_time("alarms of the edit", found, began, m2)
    suite.check_places("alarms of the edit", found)
    texts = suite.read_alerts(found, "edit")
    listing = suite.describe_alerts(texts)
    w = suite.find_text(texts, "Renamed standup" + NO_MAIL)
    suite.r.check("the new alarm: \"Renamed standup :: No E-Mail Alert Specified\"",
                  w is not None, listing)
    w = suite.find_text(texts, "Offline backup", threshold=0.9)
    suite.r.check("the alarm whose mail cannot go out still shows its window",
                  w is not None, listing)
    # The server is gone: the program finds its port closed, and the window says so.
    reason = "could not connect to 127.0.0.1: Connection refused"
    suite.r.check("that window says \"Offline backup%s%s (%s)\", and not that it was sent"
                  % (NOT_SENT_TO, BOB, reason),
                  w is not None and suite.says_not_sent(texts[w][0], BOB, reason), listing)
    prefix = "FAILED TO SEND ALERT EMAIL NOTIFICATION TO: "
    failed = [m for m in suite.log_messages() if m.startswith(prefix)]
    suite.r.check("the log says the mail to %s failed" % BOB,
                  any(m.startswith(prefix + BOB.upper()) for m in failed),
                  "\n".join(suite.log_messages()))
