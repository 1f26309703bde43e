# Sourced by the scripts that build a library into the cache outside the clone
# (build-windows-qt.sh, build-linux-libical.sh), after they define say() and fail(). What they
# share: the --path option, a finished build found and used, and the lock that makes a second
# run, from another clone, wait for the first and then use its result. A build is finished when
# its folder holds .complete, written last.

# Prints prefix and exits when it holds a finished build.
cached_build_use_finished() {
  if [ -f "$1/.complete" ]; then
    say "using $1"
    echo "$1"
    exit 0
  fi
}

# The script's own arguments, for a build into prefix: --path prints prefix and exits; a
# finished build is used. Returns when there is something to build.
cached_build_arguments() {
  local prefix="$1"
  shift
  if [ "${1:-}" = --path ]; then
    echo "$prefix"
    exit 0
  fi
  [ $# -eq 0 ] || fail "usage: $0 [--path]"
  cached_build_use_finished "$prefix"
}

# Takes the build's lock (on file descriptor 9, held until the script ends), waiting for a run
# that holds it, and uses what that run finished.
cached_build_lock() {
  mkdir -p "$(dirname "$1")"
  exec 9>"$1.lock"
  if ! flock -n 9; then
    say "another run is building $1; waiting for it"
    flock 9
  fi
  cached_build_use_finished "$1"
}

# Marks the build in prefix finished.
cached_build_finished() {
  touch "$1/.complete"
}
