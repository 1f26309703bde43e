#!/bin/sh
# Runs a test program on a session bus of its own, never the desktop's. Without dbus-run-session
# it runs with no session bus at all, and the tests that need one skip.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if command -v dbus-run-session >/dev/null 2>&1; then
  exec dbus-run-session --config-file="$here/private_session_bus.conf" -- "$@"
fi
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
exec "$@"
