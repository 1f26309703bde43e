#!/bin/sh
# Runs a test program on a session bus of its own, never the desktop's, on which nothing is
# started on demand (the keyring tests' bus configuration). The program learns that it has such
# a bus from BRINDLECAP_TEST_PRIVATE_BUS. Without dbus-run-session it runs with no session bus
# at all, and the tests that need one skip.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if command -v dbus-run-session >/dev/null 2>&1; then
  export BRINDLECAP_TEST_PRIVATE_BUS=1
  exec dbus-run-session --config-file="$here/../platform/session_bus.conf" -- "$@"
fi
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
exec "$@"
