#!/usr/bin/python3
"""A real SMTP server on loopback for the end-to-end suite.

Run as its own process by the suite:

    mail_server.py --port PORT --store DIR [--deny ADDRESS]

It accepts every mail and stores it, with its envelope, as one JSON file in DIR
(mail-0001.json, ...). RCPT for the --deny address is refused with
"550 5.7.1 Relaying denied", the reply a relay gives to a stranger. It prints
"READY" once it listens and stops cleanly on SIGTERM, so the suite can take it
away in the middle of a run.

The same file gives the suite its reading side: read_store().
"""

import argparse
import json
import os
import signal
import sys
import threading
import time

DENIED_REPLY = "550 5.7.1 Relaying denied"


def read_store(store):
    """All stored mails, oldest first, as dicts (mail_from, rcpt_tos, content, received)."""
    mails = []
    if not os.path.isdir(store):
        return mails
    for name in sorted(os.listdir(store)):
        if name.startswith("mail-") and name.endswith(".json"):
            with open(os.path.join(store, name), encoding="utf-8") as f:
                mail = json.load(f)
            mail["file"] = name
            mails.append(mail)
    return mails


class StoringHandler:
    def __init__(self, store, deny):
        self.store = store
        self.deny = (deny or "").lower()
        self.count = 0
        self.lock = threading.Lock()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.deny and address.lower() == self.deny:
            return DENIED_REPLY
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            number = self.count
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            # Bytes as they came, one character per byte.
            "content": envelope.content.decode("latin-1")
            if isinstance(envelope.content, bytes) else envelope.content,
            "received": time.time(),
            "peer": list(session.peer) if session.peer else None,
        }
        path = os.path.join(self.store, "mail-%04d.json" % number)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f, indent=1)
        os.replace(path + ".tmp", path)
        return "250 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--store", required=True)
    parser.add_argument("--deny", default="")
    args = parser.parse_args()

    from aiosmtpd.controller import Controller

    os.makedirs(args.store, exist_ok=True)
    controller = Controller(StoringHandler(args.store, args.deny), hostname=args.host,
                            port=args.port, server_hostname="e2e.mail.test")
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    controller.start()
    print("READY", flush=True)
    while not stop.wait(0.2):
        pass
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
