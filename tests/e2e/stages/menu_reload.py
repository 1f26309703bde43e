"""Stage 3, continued: Reload Calendar from the tray menu, and the tray message it gives."""

import time

from desktop import text_match, wait_until
from suite_constants import POLL, TIP_NAME, WINDOW_WAIT

NAME = "Reload Calendar from the tray menu"


def run(suite):
    reloads = suite.reload_count()
    menu = suite.open_tray_menu()
    text = suite.desktop.ocr(suite.shot(menu, "tray-menu.png"))
    suite.r.check("the tray menu lists Close, Reload Calendar and Preferences",
                  all(text_match(t, text) for t in ("Close", "Reload Calendar", "Preferences")),
                  text)
    # Off the icon, so that no tip comes up where the tray message is looked for.
    suite.park_pointer()
    before = suite.program_windows()
    asked = time.monotonic()
    suite.desktop.key("r")
    reloaded = wait_until(lambda: suite.reload_count() > reloads, WINDOW_WAIT)
    suite.r.check("Reload Calendar (access letter R) adds a RELOADED line to the log",
                  reloaded, "\n".join(suite.log_messages()))
    suite.r.check("the tray menu closes after the command", suite.wait_gone(menu))
    # The suite's tray host is trayer, whose docked icons get Qt's own balloon: it must come.
    balloon = wait_until(lambda: sorted(suite.program_windows() - before - {menu}), WINDOW_WAIT,
                         POLL)
    if balloon:
        print("-- tray message up %.2f s after the reload was asked for"
              % (time.monotonic() - asked), flush=True)
    suite.r.check("Reload Calendar brings up a tray message over the icon", bool(balloon),
                  suite.desktop.tree())
    if not balloon:
        return
    text = suite.desktop.ocr(suite.shot(balloon[0], "tray-message.png"))
    message = "Calendar reloaded: 1 alarm to come."
    suite.r.check("the tray message says \"%s\"" % message,
                  text_match(TIP_NAME, text) and text_match(message, text, 1.0), text)
