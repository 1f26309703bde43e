#!/usr/bin/env bash
# Builds the Debian package and proves it the way a user meets it:
#   1. a Release build in a folder of its own and `cpack -G DEB` (as the README's Install
#      section says);
#   2. lintian (an error fails), desktop-file-validate and appstreamcli validate on the
#      launcher and metainfo the package holds, the versions it states, and the packages
#      that hold the Qt plugins loaded at run time among its dependencies;
#   3. `apt-get install ./brindlecap_*.deb`;
#   4. the installed program, run as a normal user with a fresh HOME on a virtual desktop
#      (Xvfb and trayer): the first-use message, the Preferences window filled in and
#      saved, the settings file, lock and log where an installed copy keeps them, Close
#      from the tray menu;
#   5. `apt-get remove brindlecap`, and nothing of it left.
# Every check runs even when an earlier one failed; the package is removed in any case, and
# a brindlecap package found installed beforehand is removed first. Screenshots of failed
# checks and the program's output go to BUILD-DIR/package-test-output.
# Needs root (apt-get, a test user). Usage: scripts/package-test.sh [build-dir]
# (default build-package).
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

# Where an installed copy keeps its files: relative paths are under the test user's HOME.
SETTINGS_FILE=.config/brindlecap/brindlecap.txt
LOCK_FILE=.config/brindlecap/brindlecap.lock
LOG_FILE=.local/state/brindlecap/brindlecap.log
PROGRAM=/usr/bin/brindlecap
TEST_USER=brindlecap-test

build="${1:-build-package}"

if [ "$(id -u)" -ne 0 ]; then
  echo "package-test.sh installs a package and runs the program as another user: run it as root"
  exit 1
fi
scripts/install-deps.sh --check --test || exit 1

failed=()
check() { # check NAME COMMAND...: runs the command, records a failure under NAME
  local name=$1
  shift
  if "$@"; then
    echo "PASS  $name"
  else
    echo "FAIL  $name"
    failed+=("$name")
  fi
}
finish() {
  if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED:"
    printf '  %s\n' "${failed[@]}"
    exit 1
  fi
  echo "Package tests passed."
  exit 0
}

# ---- 1. build the package --------------------------------------------------------------
rm -f "$build"/brindlecap_*.deb
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLECAP_TESTS=OFF \
         -DBRINDLECAP_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr &&
       cmake --build "$build" &&
       (cd "$build" && cpack -G DEB); }; then
  echo "FAIL  the package builds"
  exit 1
fi
debs=("$build"/brindlecap_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL  cpack made one brindlecap_*.deb (found: ${debs[*]})"
  exit 1
fi
deb=$(realpath "${debs[0]}")
echo "package: $deb"

work=$(mktemp -d /tmp/brindlecap-package-test.XXXXXX)
chmod 755 "$work"
created_user=
installed=
# Removes the test user once none of its processes is left: userdel refuses a user that still
# runs something (a keyring or D-Bus daemon the session started, the program on its way out).
remove_test_user() {
  local tries
  pkill -TERM -u "$TEST_USER" 2> /dev/null
  for tries in $(seq 50); do
    pgrep -u "$TEST_USER" > /dev/null || break
    [ "$tries" -eq 25 ] && pkill -KILL -u "$TEST_USER" 2> /dev/null
    sleep 0.2
  done
  userdel "$TEST_USER" 2> /dev/null ||
    echo "warning: could not remove the test user $TEST_USER ($(pgrep -u "$TEST_USER" -l | tr '\n' ' '))"
}
# The verdict is finish's: whatever fails in here is said, never turned into the exit status.
cleanup() {
  local status=$?
  if [ -n "$installed" ] && dpkg-query -W -f='${Status}' brindlecap 2>/dev/null |
       grep -q 'install ok installed'; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq brindlecap > /dev/null ||
      echo "warning: could not remove the brindlecap package"
  fi
  if [ -n "$created_user" ]; then
    remove_test_user
  fi
  rm -rf "$work" || echo "warning: could not remove $work"
  exit "$status"
}
trap cleanup EXIT

# ---- 2. what the package holds -----------------------------------------------------------
lint() {
  # Warnings and infos are shown; an error fails.
  lintian --info --fail-on error "$deb"
}
check "lintian finds no error" lint

root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop_file="$root/usr/share/applications/io.github.brindlecap.desktop"
metainfo="$root/usr/share/metainfo/io.github.brindlecap.metainfo.xml"
validate_launcher() {
  # Its hints count too: a clean launcher gives none.
  local said
  said=$(desktop-file-validate "$desktop_file" 2>&1) && [ -z "$said" ] && return 0
  echo "$said"
  return 1
}
check "desktop-file-validate passes on the launcher, without a hint" validate_launcher
check "appstreamcli validate passes on the metainfo" \
  appstreamcli validate --no-net --pedantic --strict "$metainfo"
check "appstreamcli finds the launcher and icon the metainfo names" \
  appstreamcli validate-tree --no-net "$root"

version=$(dpkg-deb -f "$deb" Version)
upstream=${version%-*}
same_versions() {
  local ok=0 said
  for exe in brindlecap brindlecap-alarms; do
    # Without a display: the answer comes before the program needs one.
    said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$exe" --version)
    if [ "$said" != "$exe $upstream" ]; then
      echo "  $exe --version says '$said', the package is $version"
      ok=1
    fi
  done
  zcat "$root/usr/share/doc/brindlecap/changelog.Debian.gz" > "$work/changelog"
  said=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
  [ "$said" = "$version" ] || { echo "  the changelog's last entry is $said"; ok=1; }
  said=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
  [ "$said" = "$upstream" ] || { echo "  the metainfo's newest release is $said"; ok=1; }
  return $ok
}
check "--version, the changelog and the metainfo name the package's version" same_versions

plugins_provided() {
  # The plugins Qt loads at run time come from packages the package depends on.
  local depends ok=0 plugin owner
  depends=$(dpkg-deb -f "$deb" Depends)
  for plugin in platforms/libqxcb.so tls/libqopensslbackend.so; do
    owner=$(dpkg-query -S "qt6/plugins/$plugin" 2> /dev/null | head -n 1 | cut -d: -f1)
    if [ -z "$owner" ] || ! grep -Eq "(^|, )$owner( |,|$)" <<< "$depends"; then
      echo "  $plugin comes from '${owner:-no package}', not in Depends: $depends"
      ok=1
    fi
  done
  return $ok
}
check "the xcb platform and OpenSSL TLS plugins come with the dependencies" plugins_provided

man_pages_clean() {
  local ok=0 page said
  for page in brindlecap brindlecap-alarms; do
    said=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
             "$root/usr/share/man/man1/$page.1.gz" 2>&1 > /dev/null) || ok=1
    [ -z "$said" ] || { echo "  $page.1: $said"; ok=1; }
  done
  return $ok
}
check "the manual pages format without a warning" man_pages_clean

# ---- 3. install --------------------------------------------------------------------------
if dpkg-query -W -f='${Status}' brindlecap 2>/dev/null | grep -q 'install ok installed'; then
  echo "removing the brindlecap package already installed"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq brindlecap > /dev/null
fi
install_package() {
  installed=yes
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" ||
    { apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb"; }
}
check "apt-get installs the package with its dependencies" install_package
if [ ! -x "$PROGRAM" ]; then
  echo "FAIL  $PROGRAM is installed"
  failed+=("installed program")
  finish
fi

# ---- 4. the installed program, as a user would start it ----------------------------------
if ! id "$TEST_USER" > /dev/null 2>&1; then
  useradd --no-create-home --shell /usr/sbin/nologin "$TEST_USER" && created_user=yes
fi
home="$work/home"
out="$build/package-test-output"
rm -rf "$out"
mkdir -p "$home" "$work/runtime" "$out"
chown "$TEST_USER:" "$home" "$work/runtime"
chmod 700 "$work/runtime"

run_installed() {
  /usr/bin/python3 - "$repo/tests/e2e" "$(realpath "$out")" "$TEST_USER" "$home" "$work/runtime" \
    "$PROGRAM" "$SETTINGS_FILE" "$LOCK_FILE" "$LOG_FILE" <<'PY'
import os
import pwd
import subprocess
import sys
import time

e2e, out, user, home, runtime, program = sys.argv[1:7]
sys.path.insert(0, e2e)
sys.dont_write_bytecode = True

from calendar_file import write_calendar  # noqa: E402
from desktop import (IMPORT, Desktop, DesktopError, stop_process, text_match,  # noqa: E402
                     wait_until)
from suite_constants import BROWSE, FROM_BOX, SAVE, SMTP_BOX  # noqa: E402


def under_home(path):
    return path if os.path.isabs(path) else os.path.join(home, path)


settings, lock, log = (under_home(p) for p in sys.argv[7:10])
account = pwd.getpwnam(user)
SERVER = "127.0.0.1:2525"
SENDER = "alerts@example.com"
WAIT = 15
failures = []
desktop = Desktop(out)


def check(name, ok, detail=""):
    print("%s  %s" % ("PASS" if ok else "FAIL", name), flush=True)
    if not ok:
        failures.append(name)
        for line in str(detail).splitlines():
            print("        " + line, flush=True)
        if desktop.display:
            # What the screen showed when the check failed.
            shot = os.path.join(out, "failed-%d.png" % len(failures))
            desktop.run([IMPORT, "-window", "root", shot])
            print("        screen: " + shot, flush=True)
    return ok


def log_messages():
    try:
        with open(log, "rb") as f:
            text = f.read().decode("latin-1")
    except OSError:
        return []
    return [line.split("] ", 1)[1] if line.startswith("[") and "] " in line else line
            for line in text.splitlines()]


proc = None
try:
    desktop.start()
    os.makedirs(os.path.join(home, "calendars"))
    calendar = os.path.join(home, "calendars", "personal.ics")
    write_calendar(calendar, [])
    for path in (os.path.join(home, "calendars"), calendar):
        os.chown(path, account.pw_uid, account.pw_gid)

    # The user's own environment, as a session gives it: no XDG_CONFIG_HOME or
    # XDG_STATE_HOME, so the default locations are the ones used.
    env = ["HOME=" + home, "USER=" + user, "LOGNAME=" + user, "PATH=/usr/bin:/bin",
           "DISPLAY=" + desktop.display, "XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=xcb"]
    proc = subprocess.Popen(["runuser", "-u", user, "--", "env", "-i"] + env + [program],
                            cwd=home, stdin=subprocess.DEVNULL,
                            stdout=open(os.path.join(out, "program-output.txt"), "w"),
                            stderr=subprocess.STDOUT, start_new_session=True)

    box = wait_until(lambda: desktop.search(name="^Brindlecap$"), WAIT)
    if not check("the first-use message box appears", bool(box), desktop.tree()):
        raise DesktopError("no first-use message")
    box = box[0]
    shot = desktop.screenshot(box, os.path.join(out, "first-use-message.png"))
    text = desktop.ocr(shot)
    check("it says \"First Time Use:\"", text_match("First Time Use:", text), text)
    desktop.focus(box)
    desktop.key("Return")

    prefs = wait_until(lambda: desktop.search(name="^Preferences$"), WAIT)
    if not check("the Preferences window opens", bool(prefs)):
        raise DesktopError("no Preferences window")
    prefs = prefs[0]
    desktop.click_in(prefs, *SMTP_BOX)
    desktop.type_text(SERVER)
    desktop.click_in(prefs, *FROM_BOX)
    desktop.type_text(SENDER)
    before = set(desktop.search(classname="brindlecap"))
    desktop.click_in(prefs, *BROWSE)
    dialog = wait_until(lambda: sorted(set(desktop.search(classname="brindlecap")) - before),
                        WAIT)
    if not check("Browse opens a file dialog", bool(dialog)):
        raise DesktopError("no file dialog")
    desktop.focus(dialog[0])
    desktop.type_text(calendar)
    desktop.key("Return")
    check("the file dialog takes the typed path and closes",
          wait_until(lambda: dialog[0] not in desktop.search(classname="brindlecap"), WAIT))
    # The window takes the chosen file back once the dialog is gone.
    time.sleep(1)
    desktop.click_in(prefs, *SAVE)
    check("Save closes the Preferences window",
          wait_until(lambda: prefs not in desktop.search(classname="brindlecap"), WAIT))

    expected = ("%s\r\n%s\r\n%s\r\n" % (calendar, SERVER, SENDER)).encode()
    saved = wait_until(lambda: os.path.exists(settings)
                       and open(settings, "rb").read() == expected, 5)
    check("Save writes the settings to %s" % settings, saved,
          "actual: %r" % (open(settings, "rb").read() if os.path.exists(settings) else None))
    held = check("the lock is held in %s" % lock, os.path.exists(lock))
    check("the log in %s starts with BRINDLECAP STARTED" % log,
          log_messages()[:1] == ["BRINDLECAP STARTED"], "\n".join(log_messages()))
    stray = [n for n in ("brindlecap.txt", "brindlecap.log", "brindlecap.lock")
             if os.path.exists(os.path.join(os.path.dirname(program), n))]
    check("nothing is written beside the installed executable", not stray, stray)

    icon = wait_until(lambda: desktop.docked_icons("brindlecap"), WAIT)
    if not check("the tray icon is docked", bool(icon), desktop.tree()):
        raise DesktopError("no tray icon")
    icon = icon[0]
    before = set(desktop.search(classname="brindlecap"))
    desktop.click_at(icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2, 3)
    menu = wait_until(lambda: sorted(set(desktop.search(classname="brindlecap")) - before), 5)
    if not check("a right click opens the tray menu", bool(menu)):
        raise DesktopError("no tray menu")
    desktop.key("c")
    try:
        proc.wait(timeout=WAIT)
        ended = True
    except subprocess.TimeoutExpired:
        ended = False
    check("Close ends the program", ended)
    messages = log_messages()
    check("\"SHUTTING DOWN...\" is the log's last line",
          bool(messages) and messages[-1] == "SHUTTING DOWN...", "\n".join(messages[-5:]))
    if held:
        check("the lock is gone after Close", not os.path.exists(lock))
except (DesktopError, OSError, subprocess.SubprocessError) as e:
    check("the run of the installed program went to its end", False, e)
finally:
    stop_process(proc)
    desktop.stop()
if failures:
    print("program output: %s" % os.path.join(out, "program-output.txt"))
    print("log:\n    " + "\n    ".join(log_messages() or ["(none)"]))
sys.exit(1 if failures else 0)
PY
}
check "the installed program runs for a normal user" run_installed

# ---- 5. remove -----------------------------------------------------------------------------
remove_package() {
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq brindlecap > /dev/null || return 1
  if dpkg-query -W -f='${Status}' brindlecap 2>/dev/null | grep -q 'install ok installed'; then
    echo "  dpkg still lists brindlecap as installed"
    return 1
  fi
  local left=0 path
  while read -r path; do
    [ -f "/$path" ] && { echo "  /$path is still there"; left=1; }
  done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||')
  return $left
}
check "apt-get remove takes the package away, files and all" remove_package

finish
