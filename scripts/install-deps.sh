#!/usr/bin/env bash
# Installs the Debian packages the build and the program need, and with --test those the tests
# need too; then builds the static libical the Linux build links (scripts/build-linux-libical.sh,
# cached in ~/.cache/brindlecap). Run it once on a new machine (apt-get, through sudo when not
# root):
#   scripts/install-deps.sh            to build and run the program
#   scripts/install-deps.sh --test     to run the tests as well
#   scripts/install-deps.sh --check [--test]   lists what is missing, installs nothing, and
#                                      exits 1 when something is; the test scripts call this
set -euo pipefail

packages() {
  local pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libical-dev
              qt6-qpa-plugins fonts-liberation qtkeychain-qt6-dev libsecret-1-0)
  if [ "$1" = yes ]; then
    pkgs+=(googletest libgtest-dev libgmock-dev clang libclang-rt-dev clang-format
           xvfb trayer xdotool imagemagick x11-utils python3 python3-aiosmtpd openssl
           tesseract-ocr tesseract-ocr-eng gnome-keyring dbus python3-dbus
           python3-dbusmock
           radicale xandikos  # the CalDAV servers of the CalDAV client's tests
           libidn12 libnss-wrapper  # the unpacked Exim of the mail-server test (and openssl)
           g++-mingw-w64-x86-64 wine wine64 nsis  # the Windows build, its tests, installer
           dpkg-dev file lintian desktop-file-utils appstream man-db)
    pkgs+=(patch perl zip unzip) # the Windows Qt from Debian's sources, and its package
  fi
  printf '%s\n' "${pkgs[@]}"
}

check=no
tests=no
for arg in "$@"; do
  case "$arg" in
    --check) check=yes ;;
    --test) tests=yes ;;
    *) echo "usage: $0 [--check] [--test]" >&2; exit 2 ;;
  esac
done

missing=()
while read -r p; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done < <(packages "$tests")
# The static libical without ICU the Linux build links (see scripts/build-linux-libical.sh),
# built once into ~/.cache/brindlecap; CMake falls back to the system's when it is missing.
build_libical() {
  [ "$check" = no ] || return 0
  "$(dirname "$0")/build-linux-libical.sh" >/dev/null
}
if [ ${#missing[@]} -eq 0 ]; then
  build_libical
  exit 0
fi
if [ "$check" = yes ]; then
  echo "Missing packages: ${missing[*]}" >&2
  hint="scripts/install-deps.sh"
  [ "$tests" = yes ] && hint+=" --test"
  echo "Install them with: $hint" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
build_libical
