#!/usr/bin/env bash
# Starts a local test mail server that prints every mail it receives to this terminal.
# Set Brindlecap's SMTP Server to 127.0.0.1:2525 (or the port you pass). Ctrl+C stops it.
# Usage: scripts/test-mail-server.sh [PORT]
set -euo pipefail
port="${1:-2525}"
# Debian's own Python carries Debian's aiosmtpd.
if ! /usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends python3-aiosmtpd
fi
echo "Test mail server on 127.0.0.1:$port - received mails are printed below (Ctrl+C stops it)."
exec /usr/bin/python3 -m aiosmtpd -n -l "127.0.0.1:$port" -c aiosmtpd.handlers.Debugging
