"""Stage 4: the server back, the calendar rewritten in the standard layout (folded lines, UTC
times, a daily series begun days ago, one event with a mailed alarm for two recipients and a
shown one): three windows, one mail for each recipient, the event's time in the window; the
mailed alarm's window snoozed, for the stage after the restart."""

import datetime
import json
import os
import time

from calendar_file import StandardAlarm, StandardEvent, to_utc, write_standard_calendar
from desktop import normalise, text_match, wait_until
from mail_server import read_store
from moments import alarm_moment, short_time
from suite_constants import (ALICE, AUDIT, BOB, CAROL, NO_MAIL, PLANT_CHECK, SENDER, SENT_TO,
                             SNOOZE_MINUTES)

NAME = "standard-layout calendar"


def standard_events(moment):
    """The standard-layout calendar's events, all due at `moment`: one with a mailed alarm for
    two recipients and a shown one beside it, and a daily series begun three days ago."""
    audit = StandardEvent(
        AUDIT, moment + datetime.timedelta(minutes=15), guests=[CAROL],
        location="Building 4, room 2",
        description="Walk-through with the vendor; bring the visitor badges, the parking "
                    "permits and the signed checklist from last quarter.",
        alarms=[StandardAlarm("EMAIL", before=datetime.timedelta(minutes=15),
                              attendees=[ALICE, BOB]),
                StandardAlarm("DISPLAY", at=moment)])
    # Three days back on the UTC clock, so that today's occurrence lies at the same UTC time
    # whatever summer time did in between.
    first = to_utc(moment + datetime.timedelta(minutes=10)) - datetime.timedelta(days=3)
    daily = StandardEvent(PLANT_CHECK, first, minutes=20, rrule="FREQ=DAILY",
                          alarms=[StandardAlarm("DISPLAY", before=datetime.timedelta(minutes=10))])
    return [audit, daily]


def run(suite):
    # A store of its own: the new server numbers its mails from 1 again.
    store = os.path.join(suite.tmp, "mail-store-standard")
    suite.standard_store = store
    suite.start_server(port=suite.server_port, store=store)
    suite.r.require("the mail server is back on its port",
                    wait_until(lambda: not suite.server_refuses(), 5))
    m3 = alarm_moment(10, suite.tick_origin)
    messages_before = len(suite.log_messages())
    suite.r.require("standard layout: the calendar is loaded",
                    suite.save_on_disk("standard layout", lambda: write_standard_calendar(
                        suite.calendar, standard_events(m3))))

    print("-- standard-layout alarms due at %s (%s UTC)"
          % (m3.strftime("%H:%M:%S"), to_utc(m3).strftime("%H:%M:%S")), flush=True)
    found, began = suite.wait_alerts(3, m3)
    suite.r.check("standard layout: three alert windows (a mailed alarm and a shown one of "
                  "one event, a daily series' occurrence today)", len(found) == 3,
                  "found %d" % len(found))
    suite.check_on_time("standard layout", found, began, m3)
    suite.check_places("standard layout", found)
    texts = suite.read_alerts(found, "standard")
    listing = suite.describe_alerts(texts)
    mailed = suite.find_text(texts, AUDIT + SENT_TO + ALICE + ", " + BOB)
    text = texts[mailed][0] if mailed else ""
    suite.r.check("the mailed alarm: \"%s :: Alert Sent To: %s, %s\"" % (AUDIT, ALICE, BOB),
                  mailed is not None and suite.claims_sent(text)
                  and text_match(ALICE, text, 0.9) and text_match(BOB, text, 0.9)
                  and "alertnotsentto" not in normalise(text), listing)
    when = "When: " + short_time(m3 + datetime.timedelta(minutes=15))
    suite.r.check("the mailed alarm's window gives the event's start, \"%s\" (its alarm "
                  "came 15 minutes before)" % when,
                  mailed is not None and text_match(when, text, 1.0), listing)
    shown = suite.find_text(texts, AUDIT + NO_MAIL)
    suite.r.check("the same event's shown alarm: \"%s%s\"" % (AUDIT, NO_MAIL),
                  shown is not None and shown != mailed, listing)
    daily = suite.find_text(texts, PLANT_CHECK + NO_MAIL)
    suite.r.check("the daily series fires today: \"%s%s\"" % (PLANT_CHECK, NO_MAIL),
                  daily is not None and daily not in (mailed, shown), listing)
    when = "When: " + short_time(m3 + datetime.timedelta(minutes=10))
    suite.r.check("the series' window gives today's occurrence's start, \"%s\"" % when,
                  daily is not None and text_match(when, texts[daily][0], 1.0), listing)

    mails = read_store(store)
    listing = suite.store_listing([store])
    for address in (ALICE, BOB):
        to = [m for m in mails if address in m["rcpt_tos"]]
        suite.r.check("standard layout: the server received exactly one mail for %s"
                      % address, len(to) == 1, listing)
        if len(to) == 1:
            suite.check_alert_mail(to[0], AUDIT, address, label="mail to %s" % address)
    suite.r.check("no other mail (none for the event's guest or organiser)",
                  len(mails) == 2, listing)
    news = suite.log_messages()[messages_before:]
    for address in (ALICE, BOB):
        suite.r.check("standard layout: the log tells the mail to %s was sent" % address,
                      news.count("SENT ALERT EMAIL NOTIFICATION TO: %s FROM: %s"
                                 % (address.upper(), SENDER.upper())) == 1,
                      "\n".join(news))
    if mailed is not None:
        snooze(suite, mailed)


def snooze(suite, window):
    """Snoozes an alert window with its first choice, from the keyboard (Alt+S)."""
    suite.desktop.focus(window)
    pressed = time.time()
    suite.desktop.key("alt+s")
    suite.r.check("Snooze (access letter S) closes the alert window", suite.wait_gone(window, 5))
    entries = wait_until(suite.snoozed_entries, 5) or []
    mine = [e for e in entries if e.get("summary") == AUDIT]
    due = None
    if len(mine) == 1:
        try:
            due = datetime.datetime.strptime(mine[0]["dueAt"], "%Y%m%d%H%M%S").timestamp()
        except (KeyError, ValueError):
            pass
    wanted = pressed + SNOOZE_MINUTES * 60
    suite.r.check("the snoozed alarm is kept beside the settings, due back in %d minutes"
                  % SNOOZE_MINUTES,
                  due is not None and wanted - 2 <= due <= wanted + 3,
                  "%s\npressed at %s" % (json.dumps(entries, indent=1),
                                         time.strftime("%H:%M:%S", time.localtime(pressed))))
    suite.snoozed = mine[0] if due is not None else None
