#!/bin/sh
# Runs a test program on a session bus of its own, never the desktop's, on which nothing is
# started on demand (the keyring tests' bus configuration). The program learns that it has such
# a bus from BRINDLECAP_TEST_PRIVATE_BUS. Without dbus-run-session the program only lists its
# cases (the build's discovery of them needs no bus); a run fails, naming the package, since
# the tests that need the bus would otherwise skip and pass.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if command -v dbus-run-session >/dev/null 2>&1; then
  export BRINDLECAP_TEST_PRIVATE_BUS=1
  exec dbus-run-session --config-file="$here/../platform/session_bus.conf" -- "$@"
fi
for arg in "$@"; do
  if [ "$arg" = --gtest_list_tests ]; then
    export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
    exec "$@"
  fi
done
echo "on_private_session_bus.sh: dbus-run-session not found (Debian package dbus-daemon, which" \
  "scripts/install-deps.sh --test installs with dbus)" >&2
exit 1
