#!/usr/bin/python3
"""A real mail server on loopback for the mailer's integration test.

Usage: smtp_sink.py FOLDER [--starttls CERT KEY | --tls CERT KEY]
                    [--login USER PASSWORD | --oauth TOKEN_FILE MECHANISM...]

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once it accepts connections.
Every message taken is written to FOLDER as <n>.eml (the raw content, dot-stuffing undone),
<n>.body (the body as a mail reader decodes it) and, last, <n>.json (HELO name, envelope,
whether the message came over TLS, the user who signed in, if any, and with a token the
mechanism and the SHA-256 of the token, never the token itself).
The recipient denied@example.net is refused with "550 5.7.1 Relaying denied".

--starttls: STARTTLS is offered and required before anything else, with this certificate.
--tls:      TLS from the first byte.
--login:    sign-in (PLAIN or LOGIN) with this user and password is required before MAIL, and
            offered only over TLS.
--oauth:    sign-in with an access token (XOAUTH2 or OAUTHBEARER, RFC 7628) is required before
            MAIL; only the MECHANISMs named are offered, and only over TLS. The token taken is
            the one TOKEN_FILE holds at the time of the AUTH command (an empty file: none), so
            that a test can let a token expire or revoke it while the server runs. A refused
            token gets the error challenge as Gmail and Exchange Online send it.
Ends when its standard input closes or on SIGTERM.
"""

import argparse
import asyncio
import base64
import binascii
import email
import hashlib
import json
import os
import ssl
import sys

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

REFUSED = "denied@example.net"
MECHANISMS = ("PLAIN", "LOGIN", "XOAUTH2", "OAUTHBEARER")


class TokenSignIn:
    """What a sign-in with a token leaves in the session: the user (as aiosmtpd's login) and
    how it signed in."""

    def __init__(self, login, mechanism, token):
        self.login = login
        self.mechanism = mechanism
        self.token_sha256 = hashlib.sha256(token).hexdigest()


def bearer_fields(mechanism, message):
    """The user and the token of an initial response, or None when it is not well formed.

    XOAUTH2:     user=USER ^A auth=Bearer TOKEN ^A ^A
    OAUTHBEARER: GS2 header "n,a=USER," then ^A-separated key=value pairs, ^A ^A (RFC 7628).
    """
    if not message.endswith(b"\x01\x01"):
        return None
    if mechanism == "XOAUTH2":
        parts = message[:-2].split(b"\x01")
        if len(parts) != 2 or not parts[0].startswith(b"user="):
            return None
        user, auth = parts[0][5:], parts[1]
    else:
        header, sep, rest = message.partition(b"\x01")
        if not sep or not header.startswith(b"n,a=") or not header.endswith(b","):
            return None
        user = header[4:-1]
        pairs = rest[:-2].split(b"\x01")
        auths = [p for p in pairs if p.startswith(b"auth=")]
        if len(auths) != 1 or any(b"=" not in p for p in pairs):
            return None
        auth = auths[0]
    if not auth.startswith(b"auth=Bearer ") or not user:
        return None
    token = auth[len(b"auth=Bearer "):]
    return (user, token) if token else None


class Sink:
    def __init__(self, folder, token_file=None):
        self.folder = folder
        self.count = 0
        self.token_file = token_file

    def current_token(self):
        with open(self.token_file, "rb") as f:
            return f.read().strip()

    async def sign_in_with_token(self, server, mechanism, args):
        if len(args) != 2:
            await server.push("501 5.5.2 An initial response is expected")
            return AuthResult(success=False, handled=True)
        try:
            message = base64.b64decode(args[1], validate=True)
        except binascii.Error:
            await server.push("501 5.5.2 Can't decode base64")
            return AuthResult(success=False, handled=True)
        fields = bearer_fields(mechanism, message)
        if fields is None:
            await server.push("501 5.5.2 Malformed %s initial response" % mechanism)
            return AuthResult(success=False, handled=True)
        user, token = fields
        current = self.current_token()
        if current and token == current:
            return AuthResult(success=True, auth_data=TokenSignIn(user, mechanism, token))
        # RFC 7628 3.2.2: an error challenge, which the client answers (^A for OAUTHBEARER,
        # nothing for XOAUTH2) before the final refusal.
        challenge = json.dumps({"status": "401", "schemes": "bearer",
                                "scope": "https://outlook.office.com/SMTP.Send"})
        if await server.challenge_auth(challenge) is MISSING:
            return AuthResult(success=False, handled=True)
        return AuthResult(success=False, handled=False,
                          message="535 5.7.3 Authentication unsuccessful")

    async def auth_XOAUTH2(self, server, args):
        return await self.sign_in_with_token(server, "XOAUTH2", args)

    async def auth_OAUTHBEARER(self, server, args):
        return await self.sign_in_with_token(server, "OAUTHBEARER", args)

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
        signed_in = session.auth_data
        if isinstance(signed_in, TokenSignIn):
            record.update(mechanism=signed_in.mechanism, token_sha256=signed_in.token_sha256)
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
    sink = Sink(args.folder, args.oauth[0] if args.oauth else None)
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
    # aiosmtpd offers every mechanism it has (its own PLAIN and LOGIN, the sink's XOAUTH2 and
    # OAUTHBEARER); the ones not asked for are taken away.
    offered = set(args.oauth[1:]) if args.oauth else {"PLAIN", "LOGIN"}
    options.update(auth_exclude_mechanism=set(MECHANISMS) - offered)
    if args.oauth:
        options.update(auth_required=True, auth_require_tls=not args.tls)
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
    signing_in = parser.add_mutually_exclusive_group()
    signing_in.add_argument("--login", nargs=2, metavar=("USER", "PASSWORD"))
    signing_in.add_argument("--oauth", nargs="+", metavar="TOKEN_FILE_THEN_MECHANISMS")
    parsed = parser.parse_args()
    if parsed.oauth and (len(parsed.oauth) < 2
                         or not set(parsed.oauth[1:]) <= {"XOAUTH2", "OAUTHBEARER"}):
        parser.error("--oauth takes a token file and one or both of XOAUTH2 OAUTHBEARER")
    asyncio.run(main(parsed))
