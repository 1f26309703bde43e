#!/usr/bin/env bash
# Installs the Debian packages the build, the program and its tests need, when missing.
# Sourced by run.sh and test.sh; pass "test" to include what only the tests use.
set -euo pipefail

brindlecap_packages() {
  local pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libical-dev
              qt6-qpa-plugins fonts-liberation qtkeychain-qt6-dev libsecret-1-0)
  if [ "${1:-}" = test ]; then
    pkgs+=(googletest libgtest-dev libgmock-dev clang libclang-rt-dev
           xvfb trayer xdotool imagemagick x11-utils python3 python3-aiosmtpd openssl
           tesseract-ocr tesseract-ocr-eng gnome-keyring dbus python3-dbus
           python3-dbusmock
           libidn12 libnss-wrapper  # the unpacked Exim of the mail-server test (and openssl)
           g++-mingw-w64-x86-64 wine wine64
           dpkg-dev file lintian desktop-file-utils appstream man-db)
    pkgs+=(patch perl zip unzip) # the Windows Qt from Debian's sources, and its package
  fi
  printf '%s\n' "${pkgs[@]}"
}

brindlecap_install_deps() {
  local missing=()
  local p
  while read -r p; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done < <(brindlecap_packages "${1:-}")
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
