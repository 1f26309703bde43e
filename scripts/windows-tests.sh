#!/usr/bin/env bash
# Cross-compiles the Windows registry backend and its tests with mingw-w64 and runs them under
# Wine, in a fresh throwaway Wine prefix. Installs nothing: the packages are in the test set of
# scripts/install-deps.sh --test. Needs no X display.
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-windows"

for tool in cmake x86_64-w64-mingw32-g++-posix wine wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "windows-tests: $tool not found; run scripts/install-deps.sh --test" >&2
    exit 1
  fi
done

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S tests/windows -B "$build" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build"

source scripts/windows-wine.sh
brindlecap_wine_prefix "$PWD/$build/wineprefix" || exit 1

log="$build/windows-tests.log"
status=0
ctest --test-dir "$build" --verbose --timeout 300 >"$log" 2>&1 || status=$?
failures=()
[ "$status" -eq 0 ] || failures+=("ctest exited with $status")
verdict=$(brindlecap_wine_verdict "$log") || failures+=("$verdict")
cat "$log"
if [ ${#failures[@]} -gt 0 ]; then
  reasons=$(printf '%s; ' "${failures[@]}")
  echo "windows-tests: FAILED: ${reasons%; } (log: $log)" >&2
  exit 1
fi
echo "windows-tests: $verdict under $(wine --version 2>/dev/null || echo Wine)"
