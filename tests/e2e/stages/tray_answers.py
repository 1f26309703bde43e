"""Stage 5: the tray still answers: a double-click on the icon opens Preferences, which shows
the saved settings."""

from desktop import text_match, wait_until
from suite_constants import SENDER, WINDOW_WAIT

NAME = "tray answers"


def run(suite):
    icon = wait_until(suite.tray_icon, WINDOW_WAIT)
    suite.r.require("the tray icon is still docked", icon is not None)
    suite.desktop.click_at(icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2,
                           1, repeat=2)
    prefs = suite.wait_window("^Preferences$")
    suite.r.require("a double-click on the tray icon opens Preferences", prefs is not None)
    wanted = ("Calendar File:", "SMTP Server:", "From Address:", "Test Rcpt. Address:",
              "127.0.0.1:%d" % suite.server_port, SENDER)
    path, text = suite.read_window(prefs, "preferences-window.png",
                                   lambda text: all(text_match(t, text) for t in wanted))
    suite.r.check("Preferences shows its labels and the saved server and sender",
                  all(text_match(t, text) for t in wanted), text)
    suite.docs_prefs = path
