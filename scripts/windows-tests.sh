#!/usr/bin/env bash
# Cross-compiles the Windows registry backend and its tests with mingw-w64 and runs them under
# Wine, in a fresh throwaway Wine prefix. Installs nothing: the packages are in the test set of
# scripts/deps.sh. Needs no X display.
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-windows"

for tool in cmake x86_64-w64-mingw32-g++-posix wine wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "windows-tests: $tool not found; install the test packages of scripts/deps.sh" >&2
    exit 1
  fi
done

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S tests/windows -B "$build" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build"

export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
# No Mono and no Gecko: nothing here needs them, and Wine would offer to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Console programs need no display; without one Wine cannot open windows on anyone's screen.
unset DISPLAY WAYLAND_DISPLAY

# A server left over from an interrupted run of this script would hold the old prefix open.
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# One server for the whole run instead of one per program, stopped however the script ends.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# The first program builds the prefix (registry included); done here so that its messages and
# its time stay out of the tests.
if ! wine cmd /c exit >/dev/null 2>&1; then
  echo "windows-tests: Wine cannot run a program in $WINEPREFIX" >&2
  exit 1
fi

log="$build/windows-tests.log"
status=0
ctest --test-dir "$build" --verbose --timeout 300 >"$log" 2>&1 || status=$?
# Output of a Windows program has CR LF line ends.
tr -d '\r' <"$log" >"$log.tmp" && mv "$log.tmp" "$log"
cat "$log"

# A program that cannot start under Wine may exit 0 having printed nothing, so the verdict comes
# from GoogleTest's own summary lines rather than from exit codes alone.
passed=$(grep -Eo '\[  PASSED  \] [0-9]+ tests?\.' "$log" | grep -Eo '[0-9]+' | tail -n 1 || true)
failures=()
[ "$status" -eq 0 ] || failures+=("ctest exited with $status")
[ -n "$passed" ] && [ "$passed" -gt 0 ] || failures+=("no passed tests reported")
grep -q '\[  FAILED  \]' "$log" && failures+=("tests failed")
grep -q '\[  SKIPPED \]' "$log" && failures+=("tests were skipped")
if [ ${#failures[@]} -gt 0 ]; then
  reasons=$(printf '%s; ' "${failures[@]}")
  echo "windows-tests: FAILED: ${reasons%; } (log: $log)" >&2
  exit 1
fi
echo "windows-tests: $passed tests passed under $(wine --version 2>/dev/null || echo Wine)"
