#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit, widget and
# mail-server tests (ctest), the same tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the Windows backend and the program's tests for Windows under Wine,
# a minute of fuzzing, the end-to-end suites on a virtual desktop (the Linux program, and the
# Windows zip under Wine), and the Debian package built, installed and run.
# Every part runs even when an earlier one failed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --check --test || exit 1

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRINDLECAP_TESTS=ON \
  -DBRINDLECAP_WERROR=ON || exit 1
cmake --build build-test || exit 1

failed=()
ctest --test-dir build-test --output-on-failure -j"$(nproc)" || failed+=(unit)
# Only the tests are built under the sanitizers: the program itself is what build-test made.
# Test discovery runs the binaries at build time, so the options are set for the build too.
(
  export UBSAN_OPTIONS=print_stacktrace=1
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRINDLECAP_TESTS=ON \
    -DBRINDLECAP_SANITIZE=ON &&
    cmake --build build-asan --target brindlecap_tests &&
    ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
) || failed+=(asan)
bash scripts/windows-tests.sh || failed+=(windows)
# The program's own tests as Windows executables, windows included (offscreen), against the
# Windows Qt, which is built the first time and taken from the cache after.
bash scripts/windows-unit-tests.sh --gui || failed+=(windows-unit)
# The fuzzer reports every new input it finds; keep that in a file and show its end.
if bash scripts/fuzz.sh > build-test/fuzz.log 2>&1; then
  grep -E '^Done [0-9]+ runs' build-test/fuzz.log || tail -n 3 build-test/fuzz.log
else
  tail -n 60 build-test/fuzz.log
  failed+=(fuzz)
fi
bash scripts/e2e.sh build-test || failed+=(e2e)
# The Windows zip, unpacked and run under Wine on a virtual desktop as a user would.
bash scripts/wine-e2e.sh || failed+=(wine-e2e)
# The package is installed and run as a test user: that needs root, as CI has.
if [ "$(id -u)" -eq 0 ]; then
  bash scripts/package-test.sh || failed+=(package)
else
  echo "SKIPPED: the package test (needs root)"
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All tests passed."
