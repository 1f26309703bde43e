#!/usr/bin/env bash
# Makes the portable Windows package: out/brindlecap-<version>-windows-x64.zip, one folder
# holding brindlecap.exe, brindlecap-alarms.exe, the Qt DLLs and plugins they load (the windows
# platform, the Windows styles, Schannel TLS) and the mingw-w64 C++ runtime, nothing else. A user
# unpacks it anywhere and runs brindlecap.exe; settings, log and lock live beside it. Beside the
# zip, out/brindlecap-<version>-windows-x64-setup.exe installs the same files for the user
# (scripts/windows-installer.sh).
# Builds first (scripts/windows-build.sh), and the Windows Qt when the cache lacks it.
#   scripts/package-windows.sh [BUILD_FOLDER]      (default build-windows-app)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-windows-app}"
scripts/windows-build.sh "$build" >/dev/null
qt="$(scripts/build-windows-qt.sh --path)"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "package-windows: no project version in $build" >&2; exit 1; }
name="brindlecap-$version-windows-x64"
stage="$build/package/$name"
zip="$PWD/out/$name.zip"
rm -rf "$build/package"
mkdir -p "$stage" out

# Where the DLLs the files import are looked for: Qt's, then the compiler's runtime.
runtime() { dirname "$(readlink -f "$(x86_64-w64-mingw32-g++-posix -print-file-name="$1")")"; }
dll_dirs=("$qt/bin" "$(runtime libstdc++-6.dll)" "$(runtime libwinpthread-1.dll)")
# Windows' own DLLs, which a package never carries: what Wine provides as Windows, and the API
# sets (api-ms-win-*), which are names rather than files.
windows_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

cp "$build/app/brindlecap.exe" "$build/tools/brindlecap-alarms.exe" "$stage/"
# Qt looks for its plugins in these folders beside the executable.
for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll; do
  mkdir -p "$stage/$(dirname "$plugin")"
  cp "$qt/plugins/$plugin" "$stage/$plugin"
done

# Every DLL a file of the package imports, and those they import in turn, goes in beside the
# executables, unless it is part of Windows. One that is neither stops the packaging.
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
pending=("$stage"/*.exe "$stage"/*/*.dll)
missing=()
while [ ${#pending[@]} -gt 0 ]; do
  file="${pending[0]}"
  pending=("${pending[@]:1}")
  while read -r dll; do
    lower="${dll,,}"
    [ -e "$stage/$dll" ] && continue
    [[ $lower == api-ms-win-* ]] && continue
    found=""
    for dir in "${dll_dirs[@]}"; do
      [ -f "$dir/$dll" ] && { found="$dir/$dll"; break; }
    done
    if [ -n "$found" ]; then
      cp "$found" "$stage/$dll"
      pending+=("$stage/$dll")
    elif [ ! -e "$windows_dlls/$lower" ]; then
      missing+=("$dll (imported by $(basename "$file"))")
    fi
  done < <(imports "$file")
done
if [ ${#missing[@]} -gt 0 ]; then
  printf 'package-windows: no DLL for %s\n' "${missing[@]}" >&2
  exit 1
fi

# The same sources give the same zip: fixed times (the commit's, also in the headers strip
# rewrites), sorted names, no extra fields.
stamp="$(git log -1 --format=%ct 2>/dev/null || echo 0)"
# Debug symbols are half of each file's size; a user has no use for them.
find "$stage" -name '*.exe' -o -name '*.dll' |
  SOURCE_DATE_EPOCH="$stamp" xargs x86_64-w64-mingw32-strip --strip-unneeded

find "$stage" -exec touch -h -d "@$stamp" {} +
rm -f "$zip"
(cd "$build/package" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -q -D "$zip" -@)
# The installer beside it, from the same files.
scripts/windows-installer.sh "$stage" "$version"

# A start under Wine, when there is one, from the unpacked files alone: the helper loads Qt Core
# and the C++ runtime from its own folder.
if command -v wine >/dev/null; then
  check="$build/package/check"
  rm -rf "$check"
  mkdir -p "$check"
  (cd "$check" && unzip -q "$zip")
  (
    source scripts/windows-wine.sh
    brindlecap_wine_prefix "$PWD/$build/package/wineprefix" >/dev/null
    unset WINEPATH
    status=0
    # Into a file, not a pipe: a Wine service the program happens to start inherits its output
    # and would hold a pipe open, and the script with it, for as long as it runs.
    wine "$check/$name/brindlecap-alarms.exe" --now 20041101120000 \
      tests/fixtures/calendar/example.ics >"$check/alarms.txt" 2>&1 </dev/null || status=$?
    out="$(tr -d '\r' <"$check/alarms.txt")"
    if [ "$status" -ne 0 ] || ! grep -q '^Team review' <<<"$out"; then
      # Wine says nothing of a DLL it cannot find: the exit code is 53.
      echo "package-windows: brindlecap-alarms.exe from the package did not run under Wine" \
           "(exit code $status):" >&2
      echo "$out" >&2
      exit 1
    fi
  ) || { rm -f "$zip"; exit 1; }
  rm -rf "$check" "$build/package/wineprefix"
fi

echo "package-windows: $zip ($(du -k "$zip" | cut -f1) KB):"
(cd "$build/package" && find "$name" -type f | LC_ALL=C sort | sed 's/^/  /')
