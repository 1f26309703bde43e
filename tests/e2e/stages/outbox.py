"""Stage 3, last: the mail server down when an alarm fires. First a server that takes the
connection and never greets: the window opens on time all the same, saying its mail is on its
way. Then no server at all, and about 40 s after the alarm the real one back on its port: the
outbox tries the mail again, it is delivered, the log says so after how many tries, and the
window that was left open shows that it was sent. The mail an earlier stage left (its server
was down too) waits minutes for its own next try: Save from Preferences, with nothing changed,
sends it at once, so that every mail the outbox kept has gone before the next stage counts its
own."""

import json
import os
import socket
import time

from calendar_file import Alarm, write_calendar
from desktop import text_match, wait_until
from mail_server import read_store
from moments import alarm_moment
from suite_constants import BOB, SAVE, SENDER, SENT_TO

NAME = "mail server down, the outbox delivers later"

SUMMARY = "Late report"
# When the server comes back after the alarm; the first retry is a minute after the first try.
BACK_AFTER = 40
# The retry a minute after the failed try, with the seconds of a loaded 2-core machine on top.
DELIVERY_WAIT = 150
# Every mail the outbox kept (also one of an earlier stage) is gone within this after Save:
# one conversation with the local server, and the seconds of a loaded 2-core machine. Well
# short of the earlier stage's own next try, which a Save that tried nothing would wait for.
EMPTY_WAIT = 45
SAVED_LINE = "UPDATED CALENDAR FILE PREFERENCE SUCCESSFULLY"


def outbox_mails(suite):
    path = os.path.join(os.path.dirname(suite.snooze_file), "brindlecap.outbox")
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f).get("mails", [])
    except FileNotFoundError:
        return []
    except (OSError, ValueError):
        return None


def save_unchanged(suite):
    """Opens Preferences from the tray icon and saves it as it is: the settings are applied
    again, which tries every waiting mail now and starts the minute check anew."""
    prefs = suite.open_preferences_from_tray()
    saves = suite.log_messages().count(SAVED_LINE)
    suite.desktop.click_in(prefs, *SAVE)
    suite.tick_origin = time.time()
    suite.r.check("Save, nothing changed, closes the Preferences window", suite.wait_gone(prefs))
    suite.r.check("the log says the preferences were saved",
                  wait_until(lambda: suite.log_messages().count(SAVED_LINE) > saves, 5),
                  "\n".join(suite.log_messages()[-5:]))


def run(suite):
    sending = "Sending the alert mail to " + BOB
    # A server that takes the connection and never says a word.
    silent = socket.socket()
    silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    silent.bind(("127.0.0.1", suite.server_port))
    silent.listen(8)
    try:
        m4 = alarm_moment(10, suite.tick_origin)
        alarms = suite.first_alarms + [Alarm(SUMMARY, m4, address=BOB)]
        loaded = suite.save_on_disk("outbox", lambda: write_calendar(suite.calendar, alarms))
        if not loaded:
            suite.r.check("the alarm for the outbox fires", False,
                          "not tried: the file was not loaded")
            return
        print("-- alarm due at %s, the server silent" % m4.strftime("%H:%M:%S"), flush=True)
        found, began = suite.wait_alerts(1, m4)
        suite.r.check("a server that never greets: the alarm's window opens all the same",
                      len(found) == 1, "found %d" % len(found))
        suite.check_on_time("alarm against a silent server", found, began, m4)
        if len(found) != 1:
            return
        window = next(iter(found))
        path, text = suite.read_window(window, "alert-outbox-sending.png",
                                       lambda t: text_match(sending, t, 0.9))
        suite.r.check("its window says \"%s...\" while the server is silent" % sending,
                      text_match(SUMMARY, text, 0.9) and text_match(sending, text, 0.9), text)
    finally:
        # The silent server goes: its connection is cut, and nothing listens until the real
        # one comes back.
        silent.close()

    back_at = m4.timestamp() + BACK_AFTER
    while time.time() < back_at:
        time.sleep(0.2)
    started = time.time()
    suite.start_server(port=suite.server_port, store=suite.store)
    print("-- the server back %.1f s after the alarm" % (started - m4.timestamp()), flush=True)

    def delivered():
        return [m for m in read_store(suite.store)
                if BOB in m["rcpt_tos"] and SUMMARY in m.get("content", "")]

    got = wait_until(lambda: delivered(), DELIVERY_WAIT, 0.5)
    if got:
        print("-- the mail delivered %.1f s after the alarm"
              % (time.time() - m4.timestamp()), flush=True)
    suite.r.check("the outbox delivers the mail once the server is back (within %d s)"
                  % DELIVERY_WAIT, bool(got), suite.store_listing())
    mails = delivered()
    suite.r.check("exactly one mail for the alarm arrived", len(mails) == 1,
                  suite.store_listing())
    if len(mails) == 1:
        suite.check_alert_mail(mails[0], SUMMARY, BOB, label="mail from the outbox",
                               first_try=m4.timestamp())
    prefix = "SENT ALERT EMAIL NOTIFICATION TO: %s FROM: %s AFTER " % (BOB.upper(),
                                                                         SENDER.upper())
    logged = wait_until(lambda: any(m.startswith(prefix) and m.endswith(" TRIES")
                                    for m in suite.log_messages()), 10)
    suite.r.check("the log's final line: \"%s... TRIES\"" % prefix, logged,
                  "\n".join(suite.log_messages()[-12:]))
    failed = "FAILED TO SEND ALERT EMAIL NOTIFICATION TO: %s" % BOB.upper()
    suite.r.check("the log tells the first failed try as before",
                  any(m.startswith(failed) for m in suite.log_messages()),
                  "\n".join(suite.log_messages()[-12:]))
    final = SUMMARY + SENT_TO + BOB
    path, text = suite.read_window(window, "alert-outbox-sent.png",
                                   lambda t: text_match(final, t, 0.9))
    suite.r.check("the window left open now says \"%s\"" % final,
                  text_match(final, text, 0.9) and "notsent" not in text.lower().replace(" ", ""),
                  text)
    suite.close_by_button(window)

    left = outbox_mails(suite)
    print("-- %s mail(s) left in the outbox" % (len(left) if left is not None else "?"),
          flush=True)
    save_unchanged(suite)
    began = time.time()
    empty = wait_until(lambda: outbox_mails(suite) == [], EMPTY_WAIT, 0.5)
    print("-- the outbox empty %.1f s after Save" % (time.time() - began), flush=True)
    suite.r.check("every mail the outbox kept went out once the server was back and Save "
                  "was pressed (within %d s)" % EMPTY_WAIT, empty,
                  json.dumps(outbox_mails(suite), indent=1))
    # The next stage starts its own server on the port.
    suite.stop_server()
    suite.r.check("the mail server is stopped again for the next stage",
                  wait_until(suite.server_refuses, 5))
