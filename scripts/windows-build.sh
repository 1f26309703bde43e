#!/usr/bin/env bash
# Cross-builds the whole program for 64-bit Windows: brindlecap.exe, brindlecap-alarms.exe and
# the unit tests, with the mingw-w64 toolchain file against the Windows Qt and libical of
# scripts/build-windows-qt.sh (made first when the cache lacks them, about six minutes on 15
# cores). Warnings are errors, as in the Linux build.
#   scripts/windows-build.sh [BUILD_FOLDER]      (default build-windows-app)
# BRINDLECAP_JOBS sets the parallel jobs (default: one for each processor).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-windows-app}"
mkdir -p "$build"
qt="$(scripts/build-windows-qt.sh)"

# Qt's toolchain file puts Qt's folder first in every search and loads ours for the compilers
# and the emulator (Wine) that runs the tests.
# GCC 12's optimiser reports std::optional members as maybe used uninitialised where every path
# sets them (a false alarm the Debug build of the Linux CI never meets): shown, not fatal.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_CXX_FLAGS=-Wno-error=maybe-uninitialized \
  -DBRINDLECAP_TESTS=ON -DBRINDLECAP_WERROR=ON >"$build/configure.log" 2>&1 ||
  { tail -n 30 "$build/configure.log" >&2; exit 1; }
nice -n 10 cmake --build "$build" -j "${BRINDLECAP_JOBS:-$(nproc)}"
echo "windows-build: $build/app/brindlecap.exe, $build/tools/brindlecap-alarms.exe (Qt: $qt)"
