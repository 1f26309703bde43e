#!/usr/bin/env bash
# End-to-end check of the portable Windows package under Wine: brindlecap.exe from the zip,
# unpacked into a fresh folder, started with a fresh Wine prefix on a virtual display with a
# tray host, driven through first use, Preferences, an alarm with its mail and Close
# (tests/e2e/wine_suite.py); then the installer beside the zip, run silently in a fresh prefix,
# the installed copy started, updated, uninstalled, then its pages and the uninstaller's driven
# (tests/e2e/wine_installer.py).
#   scripts/wine-e2e.sh [BUILD_FOLDER]      (default build-windows-app)
# The zip is made first (scripts/package-windows.sh) when it is missing or older than the
# sources. Screenshots and artefacts go to BUILD_FOLDER/wine-e2e-output.
# BRINDLECAP_UPDATE_DOCS=1 copies the Preferences and alert window shots, and those of the
# installer's pages, to docs/ when every check of their suite passed. WINEDEBUG is passed on to Wine (default -all).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --check --test

build="${1:-build-windows-app}"

package_zip() {
  local version
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2>/dev/null)"
  [ -n "$version" ] && echo "$PWD/out/brindlecap-$version-windows-x64.zip"
}

# Stale when any file of the clone that goes into the build is newer than the zip.
zip_is_current() {
  local zip="$1"
  [ -f "$zip" ] || return 1
  [ -z "$(git ls-files -z -- CMakeLists.txt cmake base platform calendar notify settings app gui \
            resources tools scripts/package-windows.sh scripts/windows-build.sh \
            scripts/windows-installer.sh |
          xargs -0 -r sh -c 'find "$@" -newer "$0" -print -quit' "$zip")" ]
}

zip="$(package_zip || true)"
if [ -z "$zip" ] || ! zip_is_current "$zip"; then
  scripts/package-windows.sh "$build"
  zip="$(package_zip)"
fi
[ -f "$zip" ] || { echo "wine-e2e: no package at $zip" >&2; exit 1; }
echo "wine-e2e: $zip"

work="$(mktemp -d /tmp/brindlecap-wine-package-XXXXXX)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$zip")
program_dir="$(find "$work" -mindepth 2 -maxdepth 2 -name brindlecap.exe -printf '%h\n')"
[ -n "$program_dir" ] || { echo "wine-e2e: no brindlecap.exe in $zip" >&2; exit 1; }

setup="${zip%.zip}-setup.exe"
[ -f "$setup" ] || { echo "wine-e2e: no installer at $setup" >&2; exit 1; }

# Each suite's own verdict, and its closing line as well: a run that stopped before any check,
# or whose summary went missing, is a failure too.
run_suite() {
  local name="$1" log="$work/$1.txt" status=0 summary
  shift
  /usr/bin/python3 "tests/e2e/$name.py" "$@" | tee "$log" || status=$?
  summary="$(tail -n 1 "$log")"
  if [ "$status" -ne 0 ] || ! [[ $summary =~ ^([0-9]+)\ passed,\ 0\ failed$ ]] ||
     [ "${BASH_REMATCH[1]}" -eq 0 ]; then
    echo "wine-e2e: $name FAILED ($summary)" >&2
    return 1
  fi
  echo "wine-e2e: $name passed ($summary)"
}
failed=0
run_suite wine_suite --program-dir "$program_dir" --out "$build/wine-e2e-output" || failed=1
run_suite wine_installer --setup "$setup" --zip "$zip" \
  --out "$build/wine-installer-output" || failed=1
[ "$failed" -eq 0 ] || { echo "wine-e2e: FAILED" >&2; exit 1; }
echo "wine-e2e: passed"
