#!/usr/bin/env bash
# Makes the libraries the Windows build links against, from Debian's own source packages, for
# 64-bit Windows with Debian's mingw-w64 -posix compilers:
#   - Qt (qtbase of the installed qt6-base version, Debian's patches applied): Core, Gui,
#     Widgets, Network and Test; the windows, offscreen and minimal platform plugins; the Windows
#     styles; TLS through Schannel, the TLS of Windows itself, so no OpenSSL is needed or shipped.
#     The host's Qt (qt6-base-dev, qt6-base-dev-tools) provides moc, rcc and uic.
#   - libical (of the installed libical-dev version), static, for the calendar reader.
# Everything goes into one folder of a cache outside the clone,
#   ${BRINDLECAP_CACHE:-$HOME/.cache/brindlecap}/qt-<qt version>-<key>
# where the key is a hash of this script's text and of the libical version: a later run, from
# any clone, finds the folder and does nothing. The folder's path is the one line printed on
# standard output; progress goes to standard error, the compilers' output to a log file.
#
#   scripts/build-windows-qt.sh            builds when needed, prints the folder
#   scripts/build-windows-qt.sh --path     prints the folder it would use, builds nothing
set -Eeuo pipefail

script="$(readlink -f "$0")"
cache="${BRINDLECAP_CACHE:-$HOME/.cache/brindlecap}"
jobs="$(nproc)"

say() { echo "build-windows-qt: $*" >&2; }
fail() { say "$*"; exit 1; }
# shellcheck source=scripts/cached-build.sh
. "$(dirname "$script")/cached-build.sh"

installed_source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null ||
    fail "$1 is not installed; run scripts/install-deps.sh --test"
}
qt_version="$(installed_source_version qt6-base-dev)"    # e.g. 6.4.2+dfsg-10
ical_version="$(installed_source_version libical-dev)"   # e.g. 3.0.16-1
key="$( { cat "$script"; echo "libical $ical_version"; } | sha256sum | cut -c1-12)"
prefix="$cache/qt-$qt_version-$key"
cached_build_arguments "$prefix" "$@"

for tool in apt-get cmake ninja patch perl x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix \
            x86_64-w64-mingw32-windres /usr/lib/qt6/libexec/moc; do
  command -v "$tool" >/dev/null || fail "$tool not found; run scripts/install-deps.sh --test"
done

cached_build_lock "$prefix"

work="$cache/work-$key"
log="$cache/qt-$qt_version-$key.log"
rm -rf "$work" "$prefix"
mkdir -p "$work"
: >"$log"
started=$SECONDS
stage_no=0
stages=7

stage() {
  stage_no=$((stage_no + 1))
  say "[$stage_no/$stages] $* ($(elapsed))"
}
elapsed() {
  local s=$((SECONDS - started))
  printf '%d min %02d s' $((s / 60)) $((s % 60))
}
on_error() {
  local status=$?
  # A failing subshell reports in the shell that started it.
  [ "$BASHPID" = "$$" ] || exit "$status"
  say "FAILED at stage $stage_no after $(elapsed); the end of $log:"
  tail -n 40 "$log" >&2
  exit "$status"
}
trap on_error ERR

# run CMD...: runs CMD at low priority with its output in the log.
run() {
  echo "+ $*" >>"$log"
  nice -n 10 "$@" >>"$log" 2>&1
}

# build DIR: builds with ninja at low priority, turning its "[done/total]" lines into a counter
# that shows every five per cent.
build() {
  echo "+ cmake --build $1 --parallel $jobs" >>"$log"
  local shown=-5 line done total pct
  nice -n 10 cmake --build "$1" --parallel "$jobs" 2>&1 | while IFS= read -r line; do
    echo "$line" >>"$log"
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      done=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
      pct=$((done * 100 / total))
      if [ "$pct" -ge $((shown + 5)) ]; then
        shown=$pct
        say "    $done/$total steps ($pct%, $(elapsed))"
      fi
    fi
  done
  return "${PIPESTATUS[0]}"
}

# The cross toolchain, written here so that what Qt and libical were built with is part of the
# key. Programs (moc, perl) come from the host, everything linked from the target's folders.
toolchain="$prefix/mingw-w64-x86_64-toolchain.cmake"
mkdir -p "$prefix"
cat >"$toolchain" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

stage "fetching the source of qt6-base $qt_version and libical3 $ical_version"
# The machine's apt lists have binary entries only. A private configuration adds the source
# entries of the same archive, without touching the system's lists or caches.
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$work/src"
sources=()
for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && sources+=("$f"); done
[ ${#sources[@]} -gt 0 ] || fail "no /etc/apt/sources.list.d/*.sources to take the archive from"
sed 's/^Types:.*$/Types: deb-src/' "${sources[@]}" >"$apt_dir/sources.sources"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.sources" -o "Dir::Etc::SourceParts=/nonexistent"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "APT::Sandbox::User=root")
run apt-get "${apt_opts[@]}" update

# fetch PACKAGE VERSION [patches-optional]: the files of a source package, each checked against
# the hash in the archive's signed index. With patches-optional, Debian's patch tarball may be
# missing (the archive this machine reaches lacks libical3's) and upstream's release is built as
# it is. Qt's patches carry security fixes: without them there is no build.
fetch() {
  local uri file size hash listed=0
  while read -r uri file size hash; do
    listed=$((listed + 1))
    uri=${uri//\'/}
    if ! run /usr/lib/apt/apt-helper "${apt_opts[@]}" download-file "$uri" "$work/src/$file" "$hash"; then
      [[ $file == *.debian.tar.* && ${3:-} = patches-optional ]] || fail "could not fetch $file (see $log)"
      say "    the archive has no $file: $1 is built without Debian's patches"
    fi
  done < <(apt-get "${apt_opts[@]}" source --print-uris "$1=$2" 2>>"$log" | grep "^'")
  [ "$listed" -gt 0 ] || fail "the archive has no source of $1 $2"
}
fetch qt6-base "$qt_version"
fetch libical3 "$ical_version" patches-optional

# unpack PACKAGE DIR: the upstream tarball with Debian's patch series applied, when there is one.
unpack() {
  local dir="$work/$2" orig debian p count=0
  orig="$(ls "$work/src/$1"_*.orig.tar.*)"
  debian="$(ls "$work/src/$1"_*.debian.tar.* 2>/dev/null || true)"
  mkdir -p "$dir"
  run tar xf "$orig" -C "$dir" --strip-components=1
  if [ -n "$debian" ]; then
    run tar xf "$debian" -C "$dir"
    while read -r p _; do
      case "$p" in ''|'#'*) continue ;; esac
      run patch -d "$dir" -p1 -i "debian/patches/$p"
      count=$((count + 1))
    done < <(cat "$dir/debian/patches/series" 2>/dev/null || true)
  fi
  say "    $1: $count Debian patches applied"
}
stage "unpacking"
unpack qt6-base qtbase
unpack libical3 libical

stage "configuring Qt"
mkdir -p "$work/qtbase-build"
# -no-feature-tabletevent: Debian's tarball leaves out the Wintab header that tablet input needs.
# Modules the program does not use are left out to save build time.
(cd "$work/qtbase-build" && run "$work/qtbase/configure" -prefix "$prefix" -release -shared \
  -xplatform win32-g++ -qt-host-path /usr -nomake examples -nomake tests \
  -no-opengl -no-dbus -no-pkg-config -no-openssl -schannel \
  -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-freetype \
  -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml \
  -no-feature-tabletevent \
  -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
grep -q 'Schannel .* yes' "$work/qtbase-build/config.summary" ||
  fail "Qt was configured without Schannel (see $work/qtbase-build/config.summary)"

stage "building Qt with $jobs jobs at nice 10"
build "$work/qtbase-build"

stage "installing Qt"
run cmake --install "$work/qtbase-build"

stage "building libical"
# Static, so that the program ships no DLL of it. Only the C library: no GLib bindings, no C++
# bindings, no documentation; ICU (for non-Gregorian RSCALE rules) and Berkeley DB left out.
run cmake -S "$work/libical" -B "$work/libical-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DSTATIC_ONLY=ON -DSHARED_ONLY=OFF -DLIBICAL_BUILD_TESTING=OFF -DICAL_BUILD_DOCS=OFF \
  -DICAL_GLIB=OFF -DICAL_GLIB_VAPI=OFF -DGOBJECT_INTROSPECTION=OFF -DWITH_CXX_BINDINGS=OFF \
  -DENABLE_GTK_DOC=OFF -DCMAKE_DISABLE_FIND_PACKAGE_ICU=ON -DCMAKE_DISABLE_FIND_PACKAGE_BDB=ON
build "$work/libical-build"

stage "installing libical"
run cmake --install "$work/libical-build"
# libical's pkg-config file is written for its shared library: a program compiled with it would
# import the functions from a DLL. The static library needs its headers told so.
sed -i 's|^Cflags: .*|& -DLIBICAL_ICAL_STATIC_DEFINE -DLIBICAL_ICALSS_STATIC_DEFINE -DLIBICAL_VCAL_STATIC_DEFINE|' \
  "$prefix/lib/pkgconfig/libical.pc"
# Qt's toolchain file (lib/cmake/Qt6/qt.toolchain.cmake) reads this file beside it on every
# configure: pkg-config then finds the libraries of this folder, and never the host's.
cat >"$prefix/lib/cmake/Qt6/qt.toolchain.extra.cmake" <<'EOF2'
set(ENV{PKG_CONFIG_LIBDIR} "${QT_TOOLCHAIN_RELOCATABLE_INSTALL_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
EOF2

wall="$(elapsed)"
{
  echo "qt6-base $qt_version, libical3 $ical_version"
  echo "built $(date -u +%Y-%m-%dT%H:%M:%SZ) on $(nproc) cores in $wall"
} >"$prefix/build-info.txt"
cached_build_finished "$prefix"
rm -rf "$work"
say "done in $wall: $prefix (log: $log)"
echo "$prefix"
