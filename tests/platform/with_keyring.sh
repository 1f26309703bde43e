#!/usr/bin/env bash
# Runs a program on a private session bus, with the Secret Service as MODE says:
#   running  gnome-keyring-daemon, its login keyring unlocked with a throw-away password
#   absent   no Secret Service, and none that the bus could start on demand
#   silent   the Secret Service's name held by a process that never answers
# The program learns the mode from BRINDLECAP_TEST_KEYRING. It runs with a throw-away HOME and
# runtime folder and no display: with a display a locked keyring opens a prompt and waits for
# ever, without a HOME every keyring call waits 25 s, and the user's own keyring stays out of it.
# Exits with the program's status, or 1 when the bus or the keyring could not be set up.
#
# Usage: with_keyring.sh running|absent|silent PROGRAM [ARGUMENT...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  echo "usage: $0 running|absent|silent PROGRAM [ARGUMENT...]" >&2
  exit 2
}

# Inside the private bus: start what the mode asks for, wait until it holds its name, run the
# program, stop the helper by its pid.
if [ "${1:-}" = --on-bus ]; then
  mode=$2 scratch=$3
  shift 3
  helper=
  case $mode in
    running)
      # --unlock reads the login keyring's password from standard input; the first use
      # creates the keyring, and it becomes the default collection.
      gnome-keyring-daemon --foreground --unlock --components=secrets \
        <<<'throw-away' >"$scratch/daemon.log" 2>&1 &
      helper=$!
      ;;
    silent)
      # Debian's python3-dbus: without a main loop the requests are never read, let alone
      # answered.
      /usr/bin/python3 -c '
import dbus, time
dbus.SessionBus().request_name("org.freedesktop.secrets")
time.sleep(3600)' >"$scratch/daemon.log" 2>&1 &
      helper=$!
      ;;
  esac
  stop_helper() {
    if [ -n "$helper" ]; then
      kill "$helper" 2>/dev/null || true
      wait "$helper" 2>/dev/null || true
    fi
  }
  trap stop_helper EXIT

  if [ -n "$helper" ]; then
    held=
    for _ in $(seq 100); do
      if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
           org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
           grep -q 'boolean true'; then
        held=yes
        break
      fi
      kill -0 "$helper" 2>/dev/null || break
      sleep 0.1
    done
    if [ -z "$held" ]; then
      echo "with_keyring: no Secret Service came up ($mode):" >&2
      cat "$scratch/daemon.log" >&2
      exit 1
    fi
  fi

  status=0
  "$@" || status=$?
  exit "$status"
fi

[ $# -ge 2 ] || usage
mode=$1
shift
case $mode in running | absent | silent) ;; *) usage ;; esac

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brindlecap-keyring.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/home" "$scratch/runtime"

# Whatever says which desktop this is would steer QtKeychain to another keyring (KWallet), and
# the XDG folders would point the daemon at the user's own files.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION \
  -u KDE_FULL_SESSION -u KDE_SESSION_VERSION -u GNOME_DESKTOP_SESSION_ID \
  -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u GNOME_KEYRING_CONTROL \
  -u DBUS_SESSION_BUS_ADDRESS \
  HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" BRINDLECAP_TEST_KEYRING="$mode" \
  dbus-run-session --config-file="$here/session_bus.conf" -- \
  "$0" --on-bus "$mode" "$scratch" "$@" || status=$?
exit "$status"
