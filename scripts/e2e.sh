#!/usr/bin/env bash
# Runs the end-to-end suite: the real brindlecap on a virtual desktop (Xvfb + trayer) with a
# real SMTP server on 127.0.0.1. Usage: scripts/e2e.sh [build-dir]   (default build-test)
# The executable is taken from the build folder, and built there first when it is missing.
# BRINDLECAP_UPDATE_DOCS=1 copies the screenshots to docs/ when every check passed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --check --test

build="${1:-build-test}"
exe="$build/app/brindlecap"
if [ ! -x "$exe" ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLECAP_TESTS=OFF
  fi
  cmake --build "$build" --target brindlecap
fi

status=0
/usr/bin/python3 tests/e2e/run_suite.py --binary "$exe" --out "$build/e2e-output" || status=1
# Mail through STARTTLS with sign-in, the password in a real keyring: a stage of its own, on a
# session bus and desktop of its own.
/usr/bin/python3 tests/e2e/mail_security.py --binary "$exe" --out "$build/e2e-output" || status=1
# A desktop without a notification area: later starts and --reload/--quit reach the running
# copy; with a tray host the second start's message stays. Xvfb of its own, a few seconds.
/usr/bin/python3 tests/e2e/no_tray.py --binary "$exe" --out "$build/e2e-output" || status=1
# Killed with SIGKILL at random moments and started again: every alarm's window once, every
# mail at least once and at most twice (the same Message-ID). Offscreen, about 40 s.
/usr/bin/python3 tests/e2e/kill_restart.py --binary "$exe" || status=1
exit $status
