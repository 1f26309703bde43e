"""Stage 7: started again, with the snoozed alarm's time brought forward in its state file
instead of waiting five minutes: it comes back once, as a reminder, without mail, and nothing
else fires again; Close."""

import json
import os
import time

from desktop import wait_until
from mail_server import read_store
from moments import alarm_moment, stamp
from suite_constants import AUDIT, REMINDER_AGAIN, WINDOW_WAIT

NAME = "started again: the snoozed alarm"


def run(suite):
    """The snoozed alarm after a restart. Five minutes are long for this suite: its moment
    is brought forward in the state file, as if they had passed while the program was
    away."""
    if not suite.snoozed:
        suite.r.check("after a restart, the snoozed alarm comes back", False,
                      "not tried: nothing was snoozed")
        return
    back_at = alarm_moment(8, time.time())
    entries = suite.snoozed_entries() or []
    for e in entries:
        if e.get("summary") == AUDIT:
            e["dueAt"] = stamp(back_at)
    with open(suite.snooze_file + ".tmp", "w", encoding="utf-8") as f:
        json.dump(entries, f, indent=4)
    os.replace(suite.snooze_file + ".tmp", suite.snooze_file)
    mails_before = len(read_store(suite.standard_store))
    reloads = suite.reload_count()
    suite.start_program()
    suite.r.require("started again, the program loads the calendar",
                    wait_until(lambda: suite.reload_count() > reloads, WINDOW_WAIT),
                    "\n".join(suite.log_messages()[-5:]))
    print("-- snoozed alarm due back at %s" % back_at.strftime("%H:%M:%S"), flush=True)
    found, began = suite.wait_alerts(1, back_at)
    suite.r.check("after the restart one window comes, and no alarm of before fires again",
                  len(found) == 1, "found %d" % len(found))
    suite.check_on_time("snoozed alarm", found, began, back_at)
    texts = suite.read_alerts(found, "snoozed")
    listing = suite.describe_alerts(texts)
    suite.r.check("the window says \"%s%s\"" % (AUDIT, REMINDER_AGAIN),
                  suite.find_text(texts, AUDIT + REMINDER_AGAIN) is not None
                  and suite.find_text(texts, REMINDER_AGAIN, 0.95) is not None, listing)
    suite.r.check("the snoozed alarm mails nobody again",
                  len(read_store(suite.standard_store)) == mails_before,
                  suite.store_listing([suite.standard_store]))
    left = suite.snoozed_entries()
    suite.r.check("the alarm is no longer kept as snoozed",
                  left is not None and not any(e.get("summary") == AUDIT for e in left),
                  json.dumps(left, indent=1))
    suite.close_program("Close after the restart")
