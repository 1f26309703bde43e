"""Stage 6: Close from the tray menu ends the program and leaves nothing on the desktop."""

NAME = "Close"


def run(suite):
    suite.close_program("Close")
