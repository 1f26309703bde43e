#!/usr/bin/python3
"""A real mail server on loopback for the mailer's integration test.

Usage: smtp_sink.py FOLDER

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once it accepts connections.
Every message taken is written to FOLDER as <n>.eml (the raw content, dot-stuffing undone),
<n>.body (the body as a mail reader decodes it) and, last, <n>.json (HELO name and envelope).
The recipient denied@example.net is refused with "550 5.7.1 Relaying denied".
Ends when its standard input closes or on SIGTERM.
"""

import asyncio
import email
import json
import os
import sys

from aiosmtpd.smtp import SMTP

REFUSED = "denied@example.net"


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address == REFUSED:
            return "550 5.7.1 Relaying denied"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        raw = envelope.original_content
        body = email.message_from_bytes(raw).get_payload(decode=True) or b""
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        with open(base + ".body", "wb") as f:
            f.write(body)
        record = {
            "helo": session.host_name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
        }
        # Written under another name and renamed, so the test never reads half a file.
        with open(base + ".json.part", "w") as f:
            json.dump(record, f)
        os.rename(base + ".json.part", base + ".json")
        return "250 Message accepted for delivery"


async def main(folder):
    loop = asyncio.get_running_loop()
    sink = Sink(folder)
    server = await loop.create_server(lambda: SMTP(sink, hostname="sink.local"), "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)

    stop = loop.create_future()

    def on_stdin():
        if not sys.stdin.buffer.read1(1024) and not stop.done():
            stop.set_result(None)

    loop.add_reader(sys.stdin.fileno(), on_stdin)
    await stop
    server.close()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1]))
