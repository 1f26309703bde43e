#!/usr/bin/env bash
# Runs the program's unit tests as Windows executables under Wine, in a fresh throwaway Wine
# prefix, after cross-building them (scripts/windows-build.sh). Needs no X display.
#   scripts/windows-unit-tests.sh          the tests without windows: the Windows backend
#                                          (registry, Credential Manager), calendar, mail
#                                          logic, the program's core
#   scripts/windows-unit-tests.sh --gui    those and the window tests, on Qt's offscreen
#                                          platform, with the Liberation fonts, and Wine on a
#                                          virtual display (Xvfb)
# Prints each test executable's result and the cases that failed or were skipped; exits 1 when
# a case failed, an executable gave no GoogleTest summary, or no case passed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-wine.sh

ctest_args=(-LE gui)
case "${1:-}" in
  --gui) ctest_args=() ;;
  '') ;;
  *) echo "usage: $0 [--gui]" >&2; exit 2 ;;
esac

for tool in wine wineserver; do
  command -v "$tool" >/dev/null ||
    { echo "windows-unit-tests: $tool not found; run scripts/install-deps.sh --test" >&2; exit 1; }
done

build="build-windows-app"
scripts/windows-build.sh "$build"
qt="$(scripts/build-windows-qt.sh --path)"

# The window tests draw on Qt's offscreen platform, but what listens for the system's broadcasts
# is a real top-level window of Windows' own, which Wine makes only on a display: a virtual one.
if [ "${1:-}" = --gui ]; then
  command -v Xvfb >/dev/null ||
    { echo "windows-unit-tests: Xvfb not found; run scripts/install-deps.sh --test" >&2; exit 1; }
  displayfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$displayfile"' EXIT
  for _ in $(seq 50); do [ -s "$displayfile" ] && break; sleep 0.1; done
  [ -s "$displayfile" ] || { echo "windows-unit-tests: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n 1 "$displayfile")"
fi
display=()
[ -z "${xvfb:-}" ] || display=(keep-display)
brindlecap_wine_prefix "$PWD/$build/wineprefix" "${display[@]}"
[ -z "${xvfb:-}" ] ||
  trap 'wineserver -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; rm -f "$displayfile"' EXIT
# The DLLs the executables load: Qt's, and the C++ runtime of the compiler they were built with.
runtime() { dirname "$(readlink -f "$(x86_64-w64-mingw32-g++-posix -print-file-name="$1")")"; }
export WINEPATH="$qt/bin;$(runtime libstdc++-6.dll);$(runtime libwinpthread-1.dll)"
# Wine hides QT_* variables from Windows programs and passes WINEQT_* on without the prefix.
# Fonts for the offscreen platform, which reads font files from one folder.
export WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\liberation'

log="$build/windows-unit-tests.log"
status=0
started=$SECONDS
ctest --test-dir "$build" -j4 --verbose --timeout 300 "${ctest_args[@]}" >"$log" 2>&1 || status=$?
failures=()
[ "$status" -eq 0 ] || failures+=("ctest exited with $status")
# Skips are what they are on Linux (a case that needs what this system lacks); they are listed.
verdict=$(brindlecap_wine_verdict "$log" skips-allowed) || failures+=("$verdict")

# Per executable: its result, and a GoogleTest summary or else a failure of its own (a program
# that could not start under Wine may exit 0 having printed nothing).
results=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$log" | sed 's/^ *//')
echo "$results"
while read -r number name; do
  grep -Eq "^$number: \[==========\] [0-9]+ tests? from .* ran\." "$log" ||
    failures+=("$name gave no GoogleTest summary")
done < <(sed -E 's/^[0-9]+\/[0-9]+ Test +#([0-9]+): ([^ ]+).*/\1 \2/' <<<"$results")

# GoogleTest's closing lists ("[  FAILED  ] Suite.Case"), without the timed lines of the run.
cases() {
  grep -E "\\[  $1 *\\] [^ ]+\\.[^ ]+" "$log" | grep -Ev '\([0-9]+ ms\)$' |
    sed -E "s/^([0-9]+: )?\\[  $1 *\\] /  /; s/, where GetParam.*//" | sort -u || true
}
failed=$(cases FAILED)
skipped=$(cases SKIPPED)
[ -z "$failed" ] || printf 'Failed cases:\n%s\n' "$failed"
[ -z "$skipped" ] || printf 'Skipped cases:\n%s\n' "$skipped"

took="$((SECONDS - started)) s under $(wine --version)"
if [ ${#failures[@]} -gt 0 ]; then
  reasons=$(printf '%s; ' "${failures[@]}")
  echo "windows-unit-tests: FAILED: ${reasons%; }; $took (log: $log)" >&2
  exit 1
fi
echo "windows-unit-tests: $verdict; $took"
