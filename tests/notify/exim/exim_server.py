#!/usr/bin/python3
"""A private Exim 4 on loopback for the mailer's integration test.

Usage: exim_server.py FOLDER USER PASSWORD

Exim comes from Debian's exim4-daemon-light, fetched with `apt-get download` and unpacked with
`dpkg-deb -x` into a cache folder ($BRINDLECAP_EXIM_CACHE, else
${XDG_CACHE_HOME:-~/.cache}/brindlecap-test/exim); no mail server package is installed. The
first run needs the Debian archive, later runs use the cache.

Into FOLDER (made if missing) go a test CA and a server certificate it signed, Exim's
configuration, spool and log, and the Maildir every accepted mail is delivered to. Exim listens
on 127.0.0.1 on two free ports: STARTTLS on the first, TLS from the first byte on the second.
Sign-in (USER, PASSWORD) is offered only over TLS, PLAIN on the STARTTLS port and LOGIN on the
TLS port, and is required before a recipient is taken ("550 Authentication required").

Prints exactly one line, then:
  READY starttls=<port> tls=<port> ca=<file> certificate=<file> maildir=<folder> log=<file>
      and serves until its standard input closes or it gets SIGTERM/SIGINT; then it stops
      Exim, waits until every process of this instance is gone and exits 0.
  UNAVAILABLE <why>   exim cannot be obtained at all (no archive and nothing cached); exits 77
  FAILED <why>        anything else; details on standard error; exits 1
"""

import fcntl
import glob
import os
import pwd
import grp
import re
import select
import shutil
import signal
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = "exim4-daemon-light"
# Shared libraries the unpacked exim links that a machine without any mail server may lack,
# with the Debian package that has each (scripts/deps.sh installs them).
LIBRARY_PACKAGES = {"libidn.so.12": "libidn12"}
START_SECONDS = 20
STOP_SECONDS = 10


class Unavailable(Exception):
    pass


class Failed(Exception):
    pass


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **kwargs)


def cache_folder():
    if os.environ.get("BRINDLECAP_EXIM_CACHE"):
        return os.environ["BRINDLECAP_EXIM_CACHE"]
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "brindlecap-test", "exim")


def obtain_exim():
    """The path of the unpacked exim binary, fetching and unpacking the package when the cache
    has none. Tests running side by side share the cache, so its filling is locked and the
    unpacked tree appears under its final name only when complete."""
    cache = cache_folder()
    os.makedirs(cache, exist_ok=True)
    binary = os.path.join(cache, "root", "usr", "sbin", "exim4")
    with open(os.path.join(cache, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.isfile(binary):
            return binary
        if not shutil.which("apt-get") or not shutil.which("dpkg-deb"):
            raise Unavailable("no apt-get/dpkg-deb to fetch %s" % PACKAGE)
        work = tempfile.mkdtemp(prefix="fetch-", dir=cache)
        try:
            # As root, apt hands the download to its sandbox user, who may not write here.
            sandbox = ["-o", "APT::Sandbox::User=root"] if os.geteuid() == 0 else []
            got = run(["apt-get", "download", "-q"] + sandbox + [PACKAGE], cwd=work)
            debs = [f for f in os.listdir(work) if f.endswith(".deb")]
            if got.returncode != 0 or len(debs) != 1:
                raise Unavailable("apt-get download %s failed: %s"
                                  % (PACKAGE, " ".join(got.stdout.split())[-300:]))
            tree = os.path.join(work, "root")
            got = run(["dpkg-deb", "-x", os.path.join(work, debs[0]), tree])
            if got.returncode != 0:
                raise Failed("dpkg-deb -x %s failed: %s" % (debs[0], got.stdout.strip()))
            # The package's exim is set-uid root; a copy in a user's cache must not be.
            for folder, _, files in os.walk(tree):
                for name in files:
                    path = os.path.join(folder, name)
                    mode = os.lstat(path).st_mode
                    if stat.S_ISREG(mode) and mode & (stat.S_ISUID | stat.S_ISGID):
                        os.chmod(path, stat.S_IMODE(mode) & ~(stat.S_ISUID | stat.S_ISGID))
            if not os.path.isfile(os.path.join(tree, "usr", "sbin", "exim4")):
                raise Failed("%s holds no usr/sbin/exim4" % debs[0])
            os.rename(tree, os.path.join(cache, "root"))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return binary


def check_libraries(binary):
    got = run(["ldd", binary])
    missing = sorted({line.split()[0] for line in got.stdout.splitlines() if "not found" in line})
    if missing:
        raise Failed("the unpacked exim needs %s, not installed here (Debian package %s)"
                     % (", ".join(missing),
                        ", ".join(LIBRARY_PACKAGES.get(lib, "?") for lib in missing)))
    if got.returncode != 0:
        raise Failed("ldd %s: %s" % (binary, got.stdout.strip()))


def account():
    """The user and group exim runs as: nobody when started by root (exim will not deliver as
    root), else whoever started it."""
    if os.geteuid() == 0:
        user = pwd.getpwnam("nobody")
        return user.pw_name, grp.getgrgid(user.pw_gid).gr_name, user.pw_uid, user.pw_gid
    user = pwd.getpwuid(os.geteuid())
    return user.pw_name, grp.getgrgid(os.getegid()).gr_name, os.geteuid(), os.getegid()


def fake_accounts(folder, user, group, uid, gid):
    """The environment exim runs in. Debian's exim looks up its own account, Debian-exim,
    before it reads any configuration, and only the package's install script makes that
    account. Rather than add one to the machine, nss_wrapper gives exim account files of its
    own in which Debian-exim is the account it runs as."""
    wrappers = sorted(glob.glob("/usr/lib/*/libnss_wrapper.so") +
                      glob.glob("/usr/lib/libnss_wrapper.so"))
    if not wrappers:
        raise Failed("libnss_wrapper.so is missing (Debian package libnss-wrapper)")
    passwd = os.path.join(folder, "passwd")
    with open(passwd, "w") as f:
        f.write("root:x:0:0:root:/root:/bin/sh\n")
        for name in (user, "Debian-exim"):
            f.write("%s:x:%d:%d::/nonexistent:/usr/sbin/nologin\n" % (name, uid, gid))
    groups = os.path.join(folder, "group")
    with open(groups, "w") as f:
        f.write("root:x:0:\n")
        for name in (group, "Debian-exim"):
            f.write("%s:x:%d:\n" % (name, gid))
    return {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LD_PRELOAD": wrappers[0],
            "NSS_WRAPPER_PASSWD": passwd, "NSS_WRAPPER_GROUP": groups}


def openssl(args, cwd):
    got = run(["openssl"] + args, cwd=cwd)
    if got.returncode != 0:
        raise Failed("openssl %s: %s" % (args[0], got.stdout.strip()))


def make_certificates(folder):
    """A CA of the test's own and a server certificate it signed for localhost and 127.0.0.1.
    Exim sends the server certificate alone, so a client that does not trust this CA cannot
    build a chain."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl(["req", "-x509"] + ec + ["-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-subj", "/CN=Brindlecap Test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"], folder)
    openssl(["req", "-new"] + ec + ["-keyout", "server.key", "-out", "server.csr",
             "-subj", "/CN=localhost"], folder)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("basicConstraints = CA:FALSE\n"
                "keyUsage = critical, digitalSignature\n"
                "extendedKeyUsage = serverAuth\n"
                "subjectAltName = DNS:localhost, IP:127.0.0.1\n")
    openssl(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem"],
            folder)


def exim_literal(text, what):
    """text as it may stand inside braces in an Exim expansion, matched byte for byte."""
    if any(ord(c) < 0x20 or ord(c) == 0x7f for c in text):
        raise Failed("the %s holds a control character" % what)
    return "".join("\\" + c if c in "\\${}" else c for c in text)


def free_ports(count):
    sockets = []
    try:
        for _ in range(count):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            sockets.append(s)
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def write_config(folder, values):
    with open(os.path.join(HERE, "exim.conf.in")) as f:
        text = f.read()
    unknown = set(re.findall(r"@([A-Z_]+)@", text)) - set(values)
    if unknown:
        raise Failed("exim.conf.in has places nothing fills: %s" % ", ".join(sorted(unknown)))
    # One pass, so that nothing filled in is read again as a place.
    text = re.sub(r"@([A-Z_]+)@", lambda m: str(values[m.group(1)]), text)
    path = os.path.join(folder, "exim.conf")
    with open(path, "w") as f:
        f.write(text)
    # Exim will not read a configuration others could have written.
    os.chmod(path, 0o644)
    return path


def greeting(sock):
    sock.settimeout(5)
    data = b""
    while b"\n" not in data:
        chunk = sock.recv(512)
        if not chunk:
            break
        data += chunk
    sock.sendall(b"QUIT\r\n")
    return data


def wait_until_serving(exim, ports, ca):
    """Waits until both ports greet, the second through TLS with the CA's certificate, or exim
    ends. True when serving."""
    context = ssl.create_default_context(cafile=ca)
    deadline = time.monotonic() + START_SECONDS
    while time.monotonic() < deadline:
        if exim.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", ports[0]), timeout=5) as plain:
                first = greeting(plain)
            with socket.create_connection(("127.0.0.1", ports[1]), timeout=5) as raw:
                with context.wrap_socket(raw, server_hostname="localhost") as tls:
                    second = greeting(tls)
            if first.startswith(b"220 ") and second.startswith(b"220 "):
                return True
            raise Failed("exim greeted with %r and %r" % (first, second))
        except ConnectionRefusedError:
            time.sleep(0.1)
    raise Failed("exim did not serve within %d s" % START_SECONDS)


def start_watchdog(exim_pid, config):
    """A process that stops exim once this script is gone, however it ended, killed outright
    too. (A parent-death signal would not do: exim gives up root at start, and the kernel
    forgets the signal with it.) It waits on a pipe only this script writes to; returns that
    pipe and the watchdog's pid."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(write_end)
            null = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(null, fd)
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            while os.read(read_end, 64):
                pass
            if exim_pid in processes_of(config):
                os.kill(exim_pid, signal.SIGTERM)
        finally:
            os._exit(0)
    os.close(read_end)
    return write_end, pid


def stop_watchdog(watchdog):
    write_end, pid = watchdog
    os.close(write_end)
    os.waitpid(pid, 0)


def processes_of(config):
    """Pids of the processes running exim with this configuration (the daemon and any
    delivery it forked)."""
    mine = []
    needle = config.encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if needle in f.read().split(b"\0"):
                    mine.append(int(pid))
        except OSError:
            pass
    return mine


def stop(exim, config, watchdog):
    if exim.poll() is None:
        exim.send_signal(signal.SIGTERM)
        try:
            exim.wait(STOP_SECONDS)
        except subprocess.TimeoutExpired:
            exim.kill()
            exim.wait()
    # A delivery still writing into the Maildir ends on its own within moments.
    deadline = time.monotonic() + STOP_SECONDS
    while processes_of(config) and time.monotonic() < deadline:
        time.sleep(0.1)
    stop_watchdog(watchdog)
    left = processes_of(config)
    if left:
        raise Failed("exim processes %s still running after stop" % left)


def start(folder, auth_user, auth_password):
    binary = obtain_exim()
    check_libraries(binary)
    user, group, uid, gid = account()

    # The folder's name goes into Exim's configuration, where most other characters mean
    # something.
    if not re.fullmatch(r"/[A-Za-z0-9._+/-]*", folder):
        raise Failed("the folder's path %r holds characters Exim's configuration would read"
                     % folder)
    os.makedirs(folder, exist_ok=True)
    # Exim runs as the account above: it must reach the folder and own what it writes.
    os.chmod(folder, 0o755)
    tls = os.path.join(folder, "tls")
    os.makedirs(tls, exist_ok=True)
    make_certificates(tls)
    for name in ("spool", "log", "Maildir"):
        os.makedirs(os.path.join(folder, name), exist_ok=True)
    for path in [os.path.join(folder, n) for n in ("spool", "log", "Maildir")] + \
            [os.path.join(tls, n) for n in ("server.pem", "server.key")]:
        os.chown(path, uid, gid)
    # Exim re-runs itself to deliver, as the account above, which may not reach the cache
    # (root's home is closed to others): it runs from a copy in the folder.
    exim_path = os.path.join(folder, "exim4")
    shutil.copyfile(binary, exim_path)
    os.chmod(exim_path, 0o755)

    env = fake_accounts(folder, user, group, uid, gid)
    values = {
        "USER": user, "GROUP": group, "EXIM": exim_path, "DIR": folder,
        "AUTH_USER": exim_literal(auth_user, "user name"),
        "AUTH_PASSWORD": exim_literal(auth_password, "password"),
    }
    for attempt in range(3):
        # Another program may take a port between its choice here and exim's start.
        ports = free_ports(2)
        values.update({"STARTTLS_PORT": ports[0], "TLS_PORT": ports[1]})
        config = write_config(folder, values)
        output = open(os.path.join(folder, "log", "daemon.out"), "wb")
        exim = subprocess.Popen([exim_path, "-C", config, "-bdf"], stdin=subprocess.DEVNULL,
                                stdout=output, stderr=subprocess.STDOUT, env=env)
        output.close()
        watchdog = start_watchdog(exim.pid, config)
        try:
            if wait_until_serving(exim, ports, os.path.join(tls, "ca.pem")):
                return exim, config, ports, watchdog
        except BaseException:
            stop(exim, config, watchdog)
            raise
        stop(exim, config, watchdog)
        said = read_logs(folder)
        if "Address already in use" not in said:
            raise Failed("exim ended at start (exit %s): %s" % (exim.returncode, said[-2000:]))
    raise Failed("no free pair of ports after 3 tries")


def read_logs(folder):
    text = ""
    for name in ("daemon.out", "paniclog", "mainlog", "rejectlog"):
        path = os.path.join(folder, "log", name)
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                text += "--- %s\n%s" % (name, f.read())
    return text


# Set by SIGTERM and SIGINT, which may come while exim is still starting.
stopping = []


def serve(exim):
    """Until standard input closes or a signal asks to stop. False when exim ended first."""
    while not stopping:
        if exim.poll() is not None:
            return False
        try:
            ready, _, _ = select.select([sys.stdin], [], [], 0.2)
        except InterruptedError:
            continue
        if ready and not os.read(sys.stdin.fileno(), 1024):
            break
    return True


def main():
    if len(sys.argv) != 4:
        print("usage: exim_server.py FOLDER USER PASSWORD", file=sys.stderr)
        return 2
    folder = os.path.abspath(sys.argv[1])
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stopping.append(True))
    try:
        exim, config, ports, watchdog = start(folder, sys.argv[2], sys.argv[3])
    except Unavailable as e:
        print("UNAVAILABLE %s" % e, flush=True)
        return 77
    except (Failed, OSError) as e:
        print("FAILED %s" % e, flush=True)
        print(read_logs(folder) if os.path.isdir(folder) else "", file=sys.stderr)
        return 1
    print("READY starttls=%d tls=%d ca=%s certificate=%s maildir=%s log=%s"
          % (ports[0], ports[1], os.path.join(folder, "tls", "ca.pem"),
             os.path.join(folder, "tls", "server.pem"), os.path.join(folder, "Maildir"),
             os.path.join(folder, "log", "mainlog")),
          flush=True)
    served = serve(exim)
    try:
        stop(exim, config, watchdog)
    except Failed as e:
        print("exim_server.py: %s" % e, file=sys.stderr)
        return 1
    if not served:
        print("exim_server.py: exim ended by itself (exit %s)\n%s"
              % (exim.returncode, read_logs(folder)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
