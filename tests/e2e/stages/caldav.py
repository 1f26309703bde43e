"""Stage 8: a CalDAV calendar beside the calendar file, also when its server is gone.

A real Radicale on 127.0.0.1 holds a calendar with three events; the program is started with
a settings file that adds that collection to the calendar file. An alarm of each fires on
time, the CalDAV one mailed; then the server is stopped and Reload Calendar is asked from the
tray menu: the tip names the calendar and why it cannot be read, the log says so once, and an
alarm of the calendar read before the stop still fires on time. Closed and started again with
the server still stopped, its kept copy still gives the last alarm."""

import datetime
import os
import time

from calendar_file import (Alarm, StandardAlarm, StandardEvent, standard_object_bytes,
                           write_calendar)
from dav_server import DavError, DavServer, wait_refused
from desktop import normalise, text_match, wait_until
from mail_server import read_store
from moments import alarm_moment, tip_when
from suite_constants import (ALICE, NO_MAIL, POLL, SENDER, SENT_TO, TIP_NAME, WINDOW_WAIT)

NAME = "a CalDAV calendar, also when its server is gone"

FILE_ALARM = "Desk booking"
MAILED = "Supplier call"
AFTER_STOP = "Rollout review"
AFTER_RESTART = "Kept standup"
COLLECTION = "/suite/work/"

# From the reload's answer of the menu to the tip read, and the log checked, with margin: the
# tray message's 5 s, a tip's coming and going, the menu twice.
AFTER_STOP_LEAD = 22
# From the alarm after the stop to the start again: its windows settle and are read, Close.
RESTART_LEAD = 8


def dav_event(summary, moment, action="DISPLAY", attendees=()):
    """An event 15 minutes after `moment`, its alarm due at `moment`."""
    return StandardEvent(summary, moment + datetime.timedelta(minutes=15), alarms=[
        StandardAlarm(action, before=datetime.timedelta(minutes=15), attendees=attendees)])


def settings_text(suite, server):
    """The three lines the suite writes, and the server's calendar chosen on it."""
    collection = server.root + COLLECTION
    return ("%s\r\n127.0.0.1:%d\r\n%s\r\n"
            "calendar=source=%s/;collections=%s;alarms=own;mail=on\r\n"
            % (suite.calendar, suite.server_port, SENDER, server.root, collection))


def start(suite, label):
    """Starts the program and waits for its first load."""
    reloads = suite.reload_count()
    suite.start_program()
    suite.tick_origin = time.time()
    suite.r.require("%s: the program loads the calendar" % label,
                    wait_until(lambda: suite.reload_count() > reloads, WINDOW_WAIT),
                    "\n".join(suite.log_messages()[-5:]))


def fire(suite, label, count, moment, tag):
    """Waits for the windows of `moment`; checks they came on time; their texts."""
    print("-- %s: due at %s" % (label, moment.strftime("%H:%M:%S")), flush=True)
    found, began = suite.wait_alerts(count, moment)
    suite.r.check("%s: %d alert window%s" % (label, count, "" if count == 1 else "s"),
                  len(found) == count, "found %d" % len(found))
    suite.check_on_time(label, found, began, moment)
    texts = suite.read_alerts(found, tag)
    return texts, suite.describe_alerts(texts)


def failure_lines(suite, collection):
    """The log's lines that say why the calendar cannot be read (the log writes capitals)."""
    head = ("calendar %s: " % collection).upper()
    return [m for m in suite.log_messages() if m.startswith(head)]


def reload_from_menu(suite):
    """Reload Calendar from the tray menu; the tray message it brings."""
    reloads = suite.reload_count()
    menu = suite.open_tray_menu()
    suite.park_pointer()
    before = suite.program_windows()
    suite.desktop.key("r")
    reloaded = wait_until(lambda: suite.reload_count() > reloads, WINDOW_WAIT, POLL)
    suite.wait_gone(menu, 5)
    balloon = wait_until(lambda: sorted(suite.program_windows() - before - {menu}), 5, POLL)
    return reloaded, balloon[0] if balloon else None


def run(suite):
    server = DavServer(os.path.join(suite.tmp, "caldav"), os.path.join(suite.out, "radicale.log"))
    try:
        in_stage(suite, server)
    finally:
        server.stop()


def in_stage(suite, server):
    # A mail store of this stage's own.
    store = os.path.join(suite.tmp, "mail-store-caldav")
    suite.stop_server()
    suite.start_server(port=suite.server_port, store=store)
    try:
        server.start()
        collection = server.make_calendar(COLLECTION, "Work")
    except DavError as e:
        suite.r.require("a CalDAV server (Radicale) runs on 127.0.0.1 with a calendar", False, e)
    suite.r.check("a CalDAV server (Radicale) runs on 127.0.0.1 with a calendar", True)
    print("-- CalDAV calendar %s" % collection, flush=True)

    # The moments, planned from the start to come: the tick of the minute checks begins there.
    planned = datetime.datetime.now() + datetime.timedelta(seconds=1)
    origin = planned.timestamp()
    m_first = alarm_moment(10, origin, after=planned)
    m_stop = alarm_moment(AFTER_STOP_LEAD, origin, after=m_first)
    restart_at = m_stop + datetime.timedelta(seconds=RESTART_LEAD)
    m_restart = alarm_moment(10, restart_at.timestamp(), after=restart_at)
    try:
        for number, event in enumerate([
                dav_event(MAILED, m_first, "EMAIL", [ALICE]),
                dav_event(AFTER_STOP, m_stop),
                dav_event(AFTER_RESTART, m_restart)], 1):
            uid = "e2e-dav-%d@brindlecap.test" % number
            server.put(collection, "event-%d.ics" % number, standard_object_bytes(event, uid))
    except DavError as e:
        suite.r.require("the calendar's events are stored on the server", False, e)
    write_calendar(suite.calendar, [Alarm(FILE_ALARM, m_first)])
    with open(suite.settings, "wb") as f:
        f.write(settings_text(suite, server).encode())

    # ---- both calendars read; an alarm of each, the CalDAV one mailed
    wait = planned.timestamp() - time.time()
    if wait > 0:
        time.sleep(wait)
    start(suite, "with a CalDAV calendar")
    cache = os.path.join(suite.prog_dir, "remote-calendars")
    suite.r.check("the CalDAV calendar is read and kept beside the settings",
                  wait_until(lambda: os.path.isdir(cache) and os.listdir(cache), WINDOW_WAIT,
                             POLL), "\n".join(suite.log_messages()[-5:]))
    texts, listing = fire(suite, "the calendar file's and the CalDAV calendar's alarms", 2,
                          m_first, "caldav")
    suite.r.check("the calendar file's alarm: \"%s%s\"" % (FILE_ALARM, NO_MAIL),
                  suite.find_text(texts, FILE_ALARM + NO_MAIL) is not None, listing)
    w = suite.find_text(texts, MAILED + SENT_TO + ALICE)
    suite.r.check("the CalDAV calendar's alarm: \"%s%s%s\"" % (MAILED, SENT_TO, ALICE),
                  w is not None and suite.claims_sent(texts[w][0]), listing)
    mails = read_store(store)
    suite.r.check("the server received exactly one mail, for %s" % ALICE,
                  len(mails) == 1 and mails[0]["rcpt_tos"] == [ALICE],
                  suite.store_listing([store]))
    if len(mails) == 1:
        suite.check_alert_mail(mails[0], MAILED, ALICE, label="CalDAV alarm's mail")

    # ---- the server gone: Reload, the tip and the log say why; the alarm read before fires
    server.stop()
    stopped = time.time()
    suite.r.check("the CalDAV server is stopped (connections refused)",
                  wait_refused(server.port))
    reloaded, balloon = reload_from_menu(suite)
    suite.r.check("Reload Calendar from the tray menu reloads with the server gone", reloaded,
                  "\n".join(suite.log_messages()[-5:]))
    reason = "could not reach 127.0.0.1: Connection refused"
    said = wait_until(lambda: failure_lines(suite, collection), WINDOW_WAIT, POLL)
    suite.r.check("the log says the calendar %s cannot be read: %s" % (collection, reason),
                  said and normalise(reason) in normalise(said[0]),
                  "\n".join(suite.log_messages()[-5:]))
    # The tray message of the reload would stand over the tip.
    if balloon:
        suite.wait_gone(balloon, WINDOW_WAIT)
    print("-- tray message gone %.1f s after the stop" % (time.time() - stopped), flush=True)
    path = suite.read_tray_tip("tip-caldav-failing.png")
    print("-- tip read %.1f s after the stop" % (time.time() - stopped), flush=True)
    text = suite.desktop.ocr(path) if path else ""
    counted = "2 alarms to come"
    next_line = "Next: %s, %s" % (AFTER_STOP, tip_when(m_stop, datetime.date.today()))
    suite.r.check("tray tip with the server gone: \"%s\" / \"%s\" / \"%s\": the kept alarms "
                  "still count" % (TIP_NAME, counted, next_line),
                  text_match(TIP_NAME, text) and text_match(counted, text, 1.0)
                  and text_match(next_line, text, 1.0), text or suite.desktop.tree())
    suite.r.check("tray tip with the server gone names the calendar and why: \"%s could not "
                  "be read: ... %s\"" % (collection, reason),
                  text_match(collection + " could not be read", text, 0.9)
                  and text_match(reason, text, 0.9), text)
    # Asked again, the same failure is no news for the log.
    reloaded, _ = reload_from_menu(suite)
    time.sleep(1)
    suite.r.check("Reload Calendar again: the log has said why once",
                  reloaded and len(failure_lines(suite, collection)) == 1,
                  "\n".join(suite.log_messages()[-8:]))
    texts, listing = fire(suite, "CalDAV alarm read before the server stopped", 1, m_stop,
                          "caldav-stopped")
    suite.r.check("the alarm read before the stop: \"%s%s\"" % (AFTER_STOP, NO_MAIL),
                  suite.find_text(texts, AFTER_STOP + NO_MAIL) is not None, listing)

    # ---- closed and started again, the server still gone: the kept copy serves
    suite.close_program("Close with the CalDAV server gone")
    wait = restart_at.timestamp() - time.time()
    if wait > 0:
        time.sleep(wait)
    else:
        print("-- started again %.1f s later than planned" % -wait, flush=True)
    messages_before = len(suite.log_messages())
    start(suite, "started again with the CalDAV server gone")
    texts, listing = fire(suite, "CalDAV alarm after the restart, from the kept copy", 1,
                          m_restart, "caldav-restart")
    suite.r.check("the kept copy's alarm: \"%s%s\"" % (AFTER_RESTART, NO_MAIL),
                  suite.find_text(texts, AFTER_RESTART + NO_MAIL) is not None, listing)
    head = ("calendar %s: " % collection).upper()
    news = [m for m in suite.log_messages()[messages_before:] if m.startswith(head)]
    suite.r.check("started again: the log says once why the calendar cannot be read",
                  len(news) == 1 and normalise(reason) in normalise(news[0]),
                  "\n".join(suite.log_messages()[messages_before:]))
    suite.r.check("no mail was sent after the first alarm", len(read_store(store)) == 1,
                  suite.store_listing([store]))
    suite.close_program("Close after the CalDAV stage")
