#!/usr/bin/env bash
# Builds everything and runs the tests, in stages:
#   lint        the include layers (scripts/check-layers.py, and its own test) and the format
#               (clang-format --dry-run on every C++ file)
#   unit        the unit, widget and mail-server tests (ctest, build-test/)
#   asan        the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
#               (build-asan/)
#   windows     the program's tests built for Windows and run under Wine, windows included
#               (the Windows Qt is built once, then taken from ~/.cache/brindlecap)
#   fuzz        a minute of fuzzing of the calendar reader (FUZZ_SECONDS changes it)
#   e2e         the end-to-end suites on a virtual desktop (the Linux program)
#   wine-e2e    the Windows zip, unpacked and run under Wine as a user would
#   package     the Debian package built, installed and run (needs root)
#
#   scripts/test.sh                 every stage, in that order
#   scripts/test.sh unit e2e        only those, in that order
#   scripts/test.sh --list          the stage names
#
# Installs nothing: run scripts/install-deps.sh --test once first. Every stage runs even when
# one before it failed; the last line names the stages that failed, and counts the stages and
# test cases that were skipped.
set -uo pipefail
cd "$(dirname "$0")/.."

all_stages=(lint unit asan windows fuzz e2e wine-e2e package)
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${all_stages[@]}"
  exit 0
fi
stages=("$@")
[ ${#stages[@]} -ne 0 ] || stages=("${all_stages[@]}")
for s in "${stages[@]}"; do
  [[ " ${all_stages[*]} " == *" $s "* ]] ||
    { echo "test.sh: no stage '$s' (stages: ${all_stages[*]})" >&2; exit 2; }
done

scripts/install-deps.sh --check --test || exit 1

logs=build-test/stage-logs
mkdir -p "$logs"

build_tree() {
  cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRINDLECAP_TESTS=ON \
    -DBRINDLECAP_WERROR=ON && cmake --build build-test
}

stage_lint() {
  local ok=0 files unformatted
  python3 scripts/check-layers.py || ok=1
  python3 tests/scripts/check_layers_test.py || ok=1
  mapfile -t files < <(git ls-files '*.h' '*.cpp')
  # Each place to mend is a warning "FILE:LINE:COLUMN: warning: code should be clang-formatted".
  local said
  said=$(clang-format --dry-run "${files[@]}" 2>&1) ||
    { echo "clang-format failed:"; tail -n 5 <<< "$said"; return 1; }
  unformatted=$(sed -nE 's/^([^:]+):[0-9]+:[0-9]+: warning: .*clang-format.*/\1/p' <<< "$said" |
                sort -u)
  if [ -n "$unformatted" ]; then
    echo "Not formatted as .clang-format says (clang-format -i FILE):"
    sed 's/^/  /' <<< "$unformatted"
    ok=1
  else
    echo "clang-format: every C++ file is formatted"
  fi
  return $ok
}

stage_unit() {
  build_tree || return 1
  ctest --test-dir build-test --output-on-failure -j"$(nproc)"
}

stage_asan() {
  # Only the tests are built under the sanitizers: the program itself is what build-test made.
  # Test discovery runs the binaries at build time, so the options are set for the build too.
  export UBSAN_OPTIONS=print_stacktrace=1
  # Leaks inside libraries we do not own, listed with why in the file.
  export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRINDLECAP_TESTS=ON \
    -DBRINDLECAP_SANITIZE=ON &&
    cmake --build build-asan --target brindlecap_tests &&
    ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
}

stage_windows() {
  bash scripts/windows-unit-tests.sh --gui
}

stage_fuzz() {
  # The fuzzer reports every new input it finds; keep that in a file and show its end.
  if bash scripts/fuzz.sh > build-test/fuzz.log 2>&1; then
    grep -E '^Done [0-9]+ runs' build-test/fuzz.log || tail -n 3 build-test/fuzz.log
  else
    tail -n 60 build-test/fuzz.log
    return 1
  fi
}

stage_e2e() {
  [ -x build-test/app/brindlecap ] || build_tree || return 1
  bash scripts/e2e.sh build-test
}

stage_wine-e2e() {
  bash scripts/wine-e2e.sh
}

stage_package() {
  bash scripts/package-test.sh
}

# Test cases a stage's log says it skipped: ctest's "did not run" list, and the Windows run's
# "Skipped cases:" block.
count_skips() {
  awk '
    /\((Skipped|Disabled)\)$/ { n++ }
    /^Skipped cases:$/ { block = 1; next }
    block && /^  / { n++; next }
    { block = 0 }
    END { print n + 0 }' "$1"
}

failed=()
skipped_stages=()
skipped_cases=0
started=$SECONDS
for s in "${stages[@]}"; do
  if [ "$s" = package ] && [ "$(id -u)" -ne 0 ]; then
    echo "==== $s: SKIPPED (installs a package and adds a test user: needs root)"
    skipped_stages+=("$s")
    continue
  fi
  echo "==== $s"
  stage_started=$SECONDS
  log="$logs/$s.log"
  # A subshell each, so that what one stage sets (an exported variable, a trap) stays there.
  ( "stage_$s" ) 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  n=$(count_skips "$log")
  skipped_cases=$((skipped_cases + n))
  took=$((SECONDS - stage_started))
  if [ "$status" -ne 0 ]; then
    failed+=("$s")
    echo "==== $s: FAILED in ${took} s (log: $log)"
  else
    echo "==== $s: passed in ${took} s, $n test case(s) skipped"
  fi
done

skips="${#skipped_stages[@]} stage(s) skipped${skipped_stages[*]:+ (${skipped_stages[*]})}"
skips+=", $skipped_cases test case(s) skipped or disabled"
total="$((SECONDS - started)) s"
if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}; $skips; $total"
  exit 1
fi
echo "All tests passed: $((${#stages[@]} - ${#skipped_stages[@]})) stage(s); $skips; $total"
