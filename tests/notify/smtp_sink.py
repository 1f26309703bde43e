#!/usr/bin/python3
"""A real mail server on loopback for the mailer's integration test.

Usage: smtp_sink.py FOLDER [--starttls CERT KEY | --tls CERT KEY] [--login USER PASSWORD]

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once it accepts connections.
Every message taken is written to FOLDER as <n>.eml (the raw content, dot-stuffing undone),
<n>.body (the body as a mail reader decodes it) and, last, <n>.json (HELO name, envelope,
whether the message came over TLS and the user who signed in, if any).
The recipient denied@example.net is refused with "550 5.7.1 Relaying denied".

--starttls: STARTTLS is offered and required before anything else, with this certificate.
--tls:      TLS from the first byte.
--login:    sign-in (PLAIN or LOGIN) with this user and password is required before MAIL, and
            offered only over TLS.
Ends when its standard input closes or on SIGTERM.
"""

import argparse
import asyncio
import email
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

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
        login = session.login_data
        record = {
            "helo": session.host_name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "login": login.decode() if isinstance(login, bytes) else login,
        }
        # Written under another name and renamed, so the test never reads half a file.
        with open(base + ".json.part", "w") as f:
            json.dump(record, f)
        os.rename(base + ".json.part", base + ".json")
        return "250 Message accepted for delivery"


def authenticator_for(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)
    return authenticate


async def main(args):
    loop = asyncio.get_running_loop()
    sink = Sink(args.folder)
    options = {"hostname": "sink.local"}
    listen_ssl = None
    tls = args.starttls or args.tls
    if tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(tls[0], tls[1])
        if args.starttls:
            options.update(tls_context=context, require_starttls=True)
        else:
            listen_ssl = context
    if args.login:
        options.update(authenticator=authenticator_for(*args.login), auth_required=True,
                       # Over TLS from the first byte aiosmtpd does not see the TLS, and would
                       # refuse sign-in as if it were plain.
                       auth_require_tls=not args.tls)
    server = await loop.create_server(lambda: SMTP(sink, **options), "127.0.0.1", 0,
                                      ssl=listen_ssl)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)

    stop = loop.create_future()

    def on_stdin():
        if not sys.stdin.buffer.read1(1024) and not stop.done():
            stop.set_result(None)

    loop.add_reader(sys.stdin.fileno(), on_stdin)
    await stop
    server.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    security = parser.add_mutually_exclusive_group()
    security.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
    security.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--login", nargs=2, metavar=("USER", "PASSWORD"))
    asyncio.run(main(parser.parse_args()))
