"""Stage 5: the tray still answers: a double-click on the icon opens Preferences, which shows
the saved settings."""

from desktop import text_match
from suite_constants import SENDER

NAME = "tray answers"


def run(suite):
    prefs = suite.open_preferences_from_tray()
    wanted = ("Calendar File:", "SMTP Server:", "From Address:", "Test Rcpt. Address:",
              "127.0.0.1:%d" % suite.server_port, SENDER)
    _, text = suite.read_window(prefs, "preferences-window.png",
                                lambda text: all(text_match(t, text) for t in wanted))
    suite.r.check("Preferences shows its labels and the saved server and sender",
                  all(text_match(t, text) for t in wanted), text)
