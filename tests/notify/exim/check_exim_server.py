#!/usr/bin/python3
"""Checks exim_server.py with Python's own SMTP client; run it by hand after changing the
harness or its configuration:  /usr/bin/python3 tests/notify/exim/check_exim_server.py

Each check says what a mail provider's server does and the mailer's test relies on. Exits 0
when all hold, 77 when exim cannot be obtained, else 1.
"""

import email
import os
import signal
import smtplib
import socket
import ssl
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
USER = "alice@example.test"
# Characters Exim's expansions treat specially, and a space: they must reach the server as typed.
PASSWORD = "pa$$ {w}or\\d"
SENDER = "alice@example.test"
RECIPIENT = "bob@example.test"

failures = []


def check(what, condition, detail=""):
    print("%s  %s%s" % ("ok  " if condition else "FAIL", what,
                        "" if condition else ": %s" % (detail,)))
    if not condition:
        failures.append(what)


def delivered(maildir, count, timeout=10):
    folder = os.path.join(maildir, "new")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        if len(names) >= count:
            break
        time.sleep(0.1)
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    mails = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            mails.append(email.message_from_bytes(f.read()))
    return mails


def refusal(call):
    try:
        call()
    except smtplib.SMTPResponseException as e:
        return e.smtp_code, e.smtp_error.decode(errors="replace")
    except smtplib.SMTPRecipientsRefused as e:
        code, text = next(iter(e.recipients.values()))
        return code, text.decode(errors="replace")
    return None


def mail(subject):
    return "From: <%s>\r\nTo: <%s>\r\nSubject: %s\r\n\r\nBody of %s\r\n" % (
        SENDER, RECIPIENT, subject, subject)


def main():
    folder = tempfile.mkdtemp(prefix="exim-check-")
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "exim_server.py"), folder,
                               USER, PASSWORD], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    line = server.stdout.readline().strip()
    if not line.startswith("READY "):
        print(line)
        server.wait()
        return 77 if line.startswith("UNAVAILABLE") else 1
    info = dict(field.split("=", 1) for field in line.split()[1:])
    starttls, tls = int(info["starttls"]), int(info["tls"])
    trusting = ssl.create_default_context(cafile=info["ca"])
    print(line)

    # STARTTLS port: nothing about sign-in before TLS, and no mail taken without it.
    with smtplib.SMTP("127.0.0.1", starttls, timeout=10) as s:
        s.ehlo("brindlecap")
        check("STARTTLS offered on the STARTTLS port", s.has_extn("starttls"))
        check("AUTH not offered before STARTTLS", not s.has_extn("auth"), s.esmtp_features)
        got = s.docmd("AUTH", "PLAIN")
        check("AUTH PLAIN before STARTTLS refused with 503", got[0] == 503, got)
        s.mail(SENDER)
        code, text = s.rcpt(RECIPIENT)
        check("RCPT without sign-in refused with 550 Authentication required",
              (code, text) == (550, b"Authentication required"), (code, text))
        s.rset()
        s.starttls(context=trusting)
        s.ehlo("brindlecap")
        check("after STARTTLS: AUTH PLAIN offered, LOGIN not",
              s.has_extn("auth") and s.esmtp_features["auth"].split() == ["PLAIN"],
              s.esmtp_features)
        s.user, s.password = USER, PASSWORD
        check("AUTH PLAIN with the right password", s.auth("PLAIN", s.auth_plain)[0] == 235)
        s.sendmail(SENDER, [RECIPIENT], mail("over STARTTLS"))

    # Implicit TLS port.
    with smtplib.SMTP_SSL("127.0.0.1", tls, timeout=10, context=trusting) as s:
        s.ehlo("brindlecap")
        check("no STARTTLS offered on the TLS port", not s.has_extn("starttls"))
        check("TLS port: AUTH LOGIN offered, PLAIN not",
              s.has_extn("auth") and s.esmtp_features["auth"].split() == ["LOGIN"],
              s.esmtp_features)
        s.user, s.password = USER, PASSWORD
        check("AUTH LOGIN with the right password", s.auth("LOGIN", s.auth_login)[0] == 235)
        s.sendmail(SENDER, [RECIPIENT], mail("over TLS"))

    mails = delivered(info["maildir"], 2)
    check("both mails delivered into the Maildir", len(mails) == 2, len(mails))
    by_subject = {m["Subject"]: m for m in mails}
    for subject, port, mechanism in (("over STARTTLS", starttls, "plain"),
                                     ("over TLS", tls, "login")):
        m = by_subject.get(subject)
        if m is None:
            check("mail %r delivered" % subject, False)
            continue
        stamp = m["X-Brindlecap-Test"] or ""
        check("mail %r came on port %d signed in by %s with %s over TLS 1.2 or later"
              % (subject, port, USER, mechanism),
              stamp.startswith("port=%d auth=%s user=%s tls=TLS1." % (port, mechanism, USER))
              and stamp.split("tls=")[1] in ("TLS1.2", "TLS1.3"), stamp)
        check("mail %r: envelope and body kept" % subject,
              m["Return-path"] == "<%s>" % SENDER and m["Envelope-to"] == RECIPIENT
              and m.get_payload() == "Body of %s\n" % subject,
              (m["Return-path"], m["Envelope-to"], m.get_payload()))

    # A wrong password, on each mechanism, is refused with 535.
    for port, mechanism, connect in ((starttls, "PLAIN", "starttls"), (tls, "LOGIN", "tls")):
        if connect == "tls":
            s = smtplib.SMTP_SSL("127.0.0.1", port, timeout=10, context=trusting)
        else:
            s = smtplib.SMTP("127.0.0.1", port, timeout=10)
            s.starttls(context=trusting)
        with s:
            s.ehlo("brindlecap")
            s.user, s.password = USER, PASSWORD + "x"
            got = refusal(lambda: s.auth(mechanism, getattr(s, "auth_" + mechanism.lower())))
            check("wrong password refused by AUTH %s with 535" % mechanism,
                  got is not None and got[0] == 535, got)
            print("      the server said: %s %s" % got if got else "")

    # A client trusting only the system's CAs does not accept the server's certificate.
    for port in (tls,):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
                ssl.create_default_context().wrap_socket(raw, server_hostname="localhost")
            check("certificate refused without the test CA", False, "handshake succeeded")
        except ssl.SSLCertVerificationError as e:
            check("certificate refused without the test CA", True)
            print("      %s" % e.verify_message)

    # Stopping: the harness ends, exim with it, and the port is free again.
    daemon_pid = int(open(os.path.join(folder, "exim.pid")).read().split()[0])
    server.stdin.close()
    started = time.monotonic()
    rc = server.wait(30)
    print("      stopped in %.1f s" % (time.monotonic() - started))
    check("harness ends with 0 when its input closes", rc == 0, rc)
    check("exim's daemon is gone", not os.path.exists("/proc/%d" % daemon_pid))
    with socket.socket() as s:
        check("the STARTTLS port is free again", s.connect_ex(("127.0.0.1", starttls)) != 0)

    # SIGTERM stops it as well.
    folder2 = tempfile.mkdtemp(prefix="exim-check-")
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "exim_server.py"), folder2,
                               USER, PASSWORD], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    check("a second instance starts", server.stdout.readline().startswith("READY "))
    daemon_pid = int(open(os.path.join(folder2, "exim.pid")).read().split()[0])
    server.send_signal(signal.SIGTERM)
    check("SIGTERM: harness ends with 0", server.wait(30) == 0)
    check("SIGTERM: exim's daemon is gone", not os.path.exists("/proc/%d" % daemon_pid))

    # Killed outright, it still takes exim with it.
    folder3 = tempfile.mkdtemp(prefix="exim-check-")
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "exim_server.py"), folder3,
                               USER, PASSWORD], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    check("a third instance starts", server.stdout.readline().startswith("READY "))
    daemon_pid = int(open(os.path.join(folder3, "exim.pid")).read().split()[0])
    server.kill()
    server.wait()
    deadline = time.monotonic() + 10
    while os.path.exists("/proc/%d" % daemon_pid) and time.monotonic() < deadline:
        time.sleep(0.1)
    check("SIGKILL: exim's daemon is gone within 10 s", not os.path.exists("/proc/%d" % daemon_pid))

    subprocess.run(["rm", "-rf", folder, folder2, folder3])
    print("%d checks failed" % len(failures) if failures else "all checks hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
