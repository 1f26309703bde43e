"""Stage 2: three alarms at one second, half a minute away from the minute check: one without
an address, one mailed, one that the server refuses with "Relaying denied". Their windows open
on time, cascaded; the mail arrives; Escape closes one window, the Close button another; the
tip moves on to the alarm left."""

import os
import shutil

from desktop import text_match
from mail_server import DENIED_REPLY, read_store
from suite_constants import (ALICE, LATER, MALLORY, NO_MAIL, NOT_SENT_TO, RELAY_TEXT, SENDER,
                             SENT_TO, SNOOZE_MINUTES)

NAME = "first alarms"


def run(suite):
    lead = (suite.m1 - suite.saved_at).total_seconds()
    print("-- alarms due at %s (%.0f s after Save)" % (suite.m1.strftime("%H:%M:%S"), lead),
          flush=True)
    found, began = suite.wait_alerts(4, suite.m1)
    suite.r.check("at the alarms' moment: four alert windows (three alarms, one relaying "
                  "refusal)", len(found) == 4, "found %d" % len(found))
    suite.check_on_time("first alarms", found, began, suite.m1)
    suite.check_places("first alarms", found)
    texts = suite.read_alerts(found, "first")
    listing = suite.describe_alerts(texts)
    for w, (t, p) in texts.items():
        if not (text_match("Brindlecap Alert Notification", t) and text_match("Alert Summary", t)
                and text_match("Close", t)):
            suite.r.check("alert window %s shows its heading, the \"Alert Summary\" frame "
                          "and a Close button" % os.path.basename(p), False, t)
            break
    else:
        suite.r.check("every alert window shows its heading, the \"Alert Summary\" frame "
                      "and a Close button", bool(texts), listing)

    dentist = suite.find_text(texts, "Dentist visit" + NO_MAIL)
    suite.r.check("alarm without an address: \"Dentist visit :: No E-Mail Alert Specified\"",
                  dentist is not None, listing)
    w = suite.find_text(texts, "Team review" + SENT_TO + ALICE)
    ok = w is not None and suite.claims_sent(texts[w][0])
    suite.r.check("alarm with an address: \"Team review :: Alert Sent To: %s\"" % ALICE, ok,
                  listing)
    if ok:
        suite.docs_alert = texts[w][1]
        shutil.copyfile(texts[w][1], os.path.join(suite.out, "alert-window.png"))
    alarm_windows = [x for x in (dentist, w) if x is not None]
    suite.r.check("an alarm's window has a When line, a Snooze choice of %d minutes and a "
                  "Snooze button" % SNOOZE_MINUTES,
                  bool(alarm_windows)
                  and all(text_match("When:", texts[x][0]) and text_match("Snooze", texts[x][0])
                          and text_match("%d minutes" % SNOOZE_MINUTES, texts[x][0])
                          for x in alarm_windows), listing)
    relay = suite.find_text(texts, RELAY_TEXT)
    suite.r.check("refused recipient: the relaying-denied window", relay is not None, listing)
    w = suite.find_text(texts, "Budget call" + NOT_SENT_TO + MALLORY)
    suite.r.check("refused recipient: the alarm's window says \"Budget call%s%s (%s)\", and "
                  "not that it was sent" % (NOT_SENT_TO, MALLORY, DENIED_REPLY),
                  w is not None and suite.says_not_sent(texts[w][0], MALLORY, DENIED_REPLY),
                  listing)

    mails = read_store(suite.store)
    to_alice = [m for m in mails if ALICE in m["rcpt_tos"]]
    suite.r.check("the server received exactly one mail for %s" % ALICE, len(to_alice) == 1,
                  suite.store_listing())
    suite.r.check("no mail was delivered for the refused recipient or the alarm without one",
                  len(mails) == len(to_alice) and not any(MALLORY in m["rcpt_tos"]
                                                          for m in mails),
                  suite.store_listing())
    if len(to_alice) == 1:
        suite.check_alert_mail(to_alice[0], "Team review", ALICE)
    suite.r.check("the log tells the mail to %s was sent" % ALICE,
                  ("SENT ALERT EMAIL NOTIFICATION TO: %s FROM: %s"
                   % (ALICE.upper(), SENDER.upper())) in suite.log_messages(),
                  "\n".join(suite.log_messages()))

    # Two ways out of an alert window that need no title bar.
    if dentist is not None:
        before = suite.alert_windows()
        gone = suite.close_by_escape(dentist)
        suite.r.check("Escape closes the focused alert window, and only that one",
                      gone and suite.alert_windows() == before - {dentist},
                      "open before %s, after %s" % (sorted(before),
                                                    sorted(suite.alert_windows())))
    if relay is not None:
        before = suite.alert_windows()
        gone = suite.close_by_button(relay)
        suite.r.check("the Close button closes its alert window, and only that one",
                      gone and suite.alert_windows() == before - {relay},
                      "open before %s, after %s" % (sorted(before),
                                                    sorted(suite.alert_windows())))
    later = suite.first_alarms[0]
    suite.check_tip("after the alarms fired", "tip-after-alarms.png", 1, LATER, later.due)
