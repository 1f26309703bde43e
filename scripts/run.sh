#!/usr/bin/env bash
# Installs what is missing, builds Brindlecap and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLECAP_TESTS=OFF
cmake --build build --target brindlecap brindlecap-alarms
exec build/app/brindlecap "$@"
