"""A real CalDAV server for the end-to-end suite: Debian's Radicale on 127.0.0.1, over plain
http and without sign-in, its configuration and storage in a folder of its own.

    server = DavServer(folder, log_path)
    server.start()                       # waits until its port answers
    url = server.make_calendar("/suite/work/", "Work")
    server.put(url, "event-1.ics", text)
    server.stop()                        # by its pid; its storage stays for another start

Requests go through urllib of the standard library; an answer outside 2xx raises DavError
with what the server said."""

import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

from desktop import stop_process, wait_until
from suite_constants import PYTHON

START_WAIT = 30  # a Python server imports itself for a second or two; a loaded machine longer
REQUEST_TIMEOUT = 10


class DavError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class DavServer:
    def __init__(self, folder, log_path):
        self.folder = folder
        self.log_path = log_path
        self.port = None
        self.process = None

    @property
    def root(self):
        return "http://127.0.0.1:%d" % self.port

    def write_config(self):
        os.makedirs(os.path.join(self.folder, "collections"), exist_ok=True)
        config = os.path.join(self.folder, "config")
        with open(config, "w", encoding="utf-8") as f:
            f.write("[server]\nhosts = 127.0.0.1:%d\n"
                    "[auth]\ntype = none\n"
                    "[rights]\ntype = authenticated\n"
                    "[storage]\nfilesystem_folder = %s\n"
                    "[logging]\nlevel = warning\n"
                    % (self.port, os.path.join(self.folder, "collections")))
        return config

    def start(self):
        """Starts the server, on a free port the first time and on the same one again after a
        stop; returns once its port answers."""
        if self.port is None:
            self.port = free_port()
        config = self.write_config()
        self.process = subprocess.Popen(
            [PYTHON, "-m", "radicale", "--config", config],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(self.log_path, "a"), start_new_session=True)
        up = wait_until(lambda: self.process.poll() is not None or port_answers(self.port),
                        START_WAIT, 0.1)
        if not up or self.process.poll() is not None:
            self.stop()
            raise DavError("Radicale did not listen on 127.0.0.1:%d (see %s)"
                           % (self.port, self.log_path))

    def stop(self):
        stop_process(self.process)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def request(self, verb, url, body=b"", content_type=None):
        request = urllib.request.Request(url, data=body or None, method=verb)
        if content_type:
            request.add_header("Content-Type", content_type)
        try:
            with urllib.request.urlopen(request, timeout=REQUEST_TIMEOUT) as answer:
                return answer.status, answer.read()
        except urllib.error.HTTPError as e:
            raise DavError("%s %s: %d %s" % (verb, url, e.code, e.read()[:300]))
        except (urllib.error.URLError, OSError) as e:
            raise DavError("%s %s: %s" % (verb, url, e))

    def make_calendar(self, path, display_name):
        """Makes a calendar collection for events and tasks at `path` ("/home/name/"), and
        its home (a new one); returns its address."""
        url = self.root + path
        # Its home first: Radicale makes a home of its own only for a user who signed in.
        home = path.rstrip("/").rsplit("/", 1)[0] + "/"
        if home != "/":
            self.request("MKCOL", self.root + home)
        body = ('<?xml version="1.0" encoding="utf-8"?>\n'
                '<C:mkcalendar xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">'
                '<D:set><D:prop><D:displayname>%s</D:displayname>'
                '<C:supported-calendar-component-set><C:comp name="VEVENT"/>'
                '<C:comp name="VTODO"/></C:supported-calendar-component-set>'
                '</D:prop></D:set></C:mkcalendar>' % display_name).encode()
        self.request("MKCALENDAR", url, body, "application/xml; charset=utf-8")
        return url

    def put(self, collection, name, text):
        """Stores one calendar object (the bytes of a VCALENDAR of one UID) in `collection`."""
        status, _ = self.request("PUT", collection + name, text, "text/calendar; charset=utf-8")
        return status


def wait_refused(port, timeout=5):
    """True once connections to the port are refused."""
    deadline = time.monotonic() + timeout
    while port_answers(port):
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.1)
    return True
