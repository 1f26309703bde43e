#!/usr/bin/env bash
# Makes the libical the Linux build links statically: Debian's own source of the installed
# libical-dev version (libical3), built without ICU and Berkeley DB. Debian's libical3 is built
# with ICU, whose calendar code then does the date arithmetic of every step of a repeating
# event (about 5 us a step); without it libical's own Gregorian arithmetic does it, many times
# faster. ICU only serves RSCALE rules (non-Gregorian calendars), which the reader then reports
# as not understood. The program, the helper and the tests link this library when it is there
# (CMake looks for it: see cmake/libical.cmake) and the system's shared libical otherwise.
# The result goes into a folder of a cache outside the clone,
#   ${BRINDLECAP_CACHE:-$HOME/.cache/brindlecap}/libical-<version>-<key>
# where the key is a hash of this script's text and of the libical version: a later run, from
# any clone, finds the folder and does nothing. The folder's path is the one line printed on
# standard output; progress goes to standard error, the compilers' output to a log file.
#
#   scripts/build-linux-libical.sh          builds when needed, prints the folder
#   scripts/build-linux-libical.sh --path   prints the folder it would use, builds nothing
set -Eeuo pipefail

script="$(readlink -f "$0")"
cache="${BRINDLECAP_CACHE:-$HOME/.cache/brindlecap}"
jobs="$(nproc)"
[ "$jobs" -le 8 ] || jobs=8

say() { echo "build-linux-libical: $*" >&2; }
fail() { say "$*"; exit 1; }
# shellcheck source=scripts/cached-build.sh
. "$(dirname "$script")/cached-build.sh"

ical_version="$(dpkg-query -W -f='${source:Version}' libical-dev 2>/dev/null)" ||
  fail "libical-dev is not installed; run scripts/install-deps.sh"
key="$( { cat "$script"; echo "libical $ical_version"; } | sha256sum | cut -c1-12)"
prefix="$cache/libical-$ical_version-$key"
cached_build_arguments "$prefix" "$@"

for tool in apt-get cmake ninja cc c++ patch perl; do
  command -v "$tool" >/dev/null || fail "$tool not found; run scripts/install-deps.sh"
done

cached_build_lock "$prefix"

work="$cache/work-libical-$key"
log="$cache/libical-$ical_version-$key.log"
rm -rf "$work" "$prefix"
mkdir -p "$work/src"
: >"$log"
trap 'say "FAILED; the end of $log:"; tail -n 40 "$log" >&2' ERR

run() {
  echo "+ $*" >>"$log"
  nice -n 10 "$@" >>"$log" 2>&1
}

say "fetching the source of libical3 $ical_version"
# The machine's apt lists have binary entries only. A private configuration adds the source
# entries of the same archive, without touching the system's lists or caches.
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
sources=()
for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && sources+=("$f"); done
[ ${#sources[@]} -gt 0 ] || fail "no /etc/apt/sources.list.d/*.sources to take the archive from"
sed 's/^Types:.*$/Types: deb-src/' "${sources[@]}" >"$apt_dir/sources.sources"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.sources" -o "Dir::Etc::SourceParts=/nonexistent"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o "APT::Sandbox::User=root")
run apt-get "${apt_opts[@]}" update

# Each file checked against the hash in the archive's signed index. Debian's patch tarball may
# be missing (the archive this machine reaches lacks libical3's); upstream's release is then
# built as it is.
listed=0
while read -r uri file size hash; do
  listed=$((listed + 1))
  uri=${uri//\'/}
  if ! run /usr/lib/apt/apt-helper "${apt_opts[@]}" download-file "$uri" "$work/src/$file" "$hash"; then
    [[ $file == *.debian.tar.* ]] || fail "could not fetch $file (see $log)"
    say "    the archive has no $file: libical3 is built without Debian's patches"
  fi
done < <(apt-get "${apt_opts[@]}" source --print-uris "libical3=$ical_version" 2>>"$log" | grep "^'")
[ "$listed" -gt 0 ] || fail "the archive has no source of libical3 $ical_version"

say "unpacking"
src="$work/libical"
mkdir -p "$src"
run tar xf "$(ls "$work/src"/libical3_*.orig.tar.*)" -C "$src" --strip-components=1
debian="$(ls "$work/src"/libical3_*.debian.tar.* 2>/dev/null || true)"
if [ -n "$debian" ]; then
  run tar xf "$debian" -C "$src"
  while read -r p _; do
    case "$p" in ''|'#'*) continue ;; esac
    run patch -d "$src" -p1 -i "debian/patches/$p"
  done < <(cat "$src/debian/patches/series" 2>/dev/null || true)
fi

say "building with $jobs jobs at nice 10"
# Static and position-independent (the program's libraries are), only the C library: no GLib or
# C++ bindings, no documentation, no tests; ICU and Berkeley DB left out. The zone data is the
# system's (/usr/share/zoneinfo), as with Debian's build.
run cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DSTATIC_ONLY=ON -DSHARED_ONLY=OFF -DLIBICAL_BUILD_TESTING=OFF -DICAL_BUILD_DOCS=OFF \
  -DICAL_GLIB=OFF -DICAL_GLIB_VAPI=OFF -DGOBJECT_INTROSPECTION=OFF -DWITH_CXX_BINDINGS=OFF \
  -DENABLE_GTK_DOC=OFF -DUSE_BUILTIN_TZDATA=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_ICU=ON -DCMAKE_DISABLE_FIND_PACKAGE_BDB=ON
grep -q '^HAVE_LIBICU:INTERNAL=1' "$work/build/CMakeCache.txt" && fail "libical found ICU after all"
run nice -n 10 cmake --build "$work/build" --parallel "$jobs"
run cmake --install "$work/build"
[ -f "$prefix/lib/libical.a" ] || fail "no $prefix/lib/libical.a after the install"

echo "libical3 $ical_version without ICU and Berkeley DB, built $(date -u +%Y-%m-%dT%H:%M:%SZ)" \
  >"$prefix/build-info.txt"
cached_build_finished "$prefix"
rm -rf "$work"
say "done: $prefix (log: $log)"
echo "$prefix"
