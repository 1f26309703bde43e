#!/usr/bin/env bash
# Builds the calendar reader's libFuzzer target with clang in build-fuzz and runs it for
# FUZZ_SECONDS seconds (60 unless set). Fails on any crash, sanitizer report, hang or broken
# promise of the reader; the input that did it is left as build-fuzz/crash-* (or leak-*,
# timeout-*), to be replayed with: build-fuzz/tools/fuzz_calendar_reader FILE
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --check --test

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRINDLECAP_FUZZ=ON -DBRINDLECAP_WIDGETS=OFF -DBRINDLECAP_TESTS=OFF
cmake --build build-fuzz --target fuzz_calendar_reader

# New inputs go to build-fuzz/corpus; the calendar fixtures are the seeds. LeakSanitizer's
# scan after every input whose allocations outnumber its frees (caches filling up) would cut
# the run to a few hundred inputs a second, so leaks are looked for once at the end instead,
# over every input of the corpus. Inputs of up to 1 KiB hold every construct the readers know
# (a zone definition, a series with its exceptions, folded lines) and run three times as fast
# as the default 4 KiB ones.
mkdir -p build-fuzz/corpus
build-fuzz/tools/fuzz_calendar_reader -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 \
  -detect_leaks=0 -max_len=1024 -dict=tools/fuzz_calendar_reader.dict \
  -artifact_prefix=build-fuzz/ build-fuzz/corpus tests/fixtures/calendar
echo "Looking for leaks over the corpus"
build-fuzz/tools/fuzz_calendar_reader -runs=0 -detect_leaks=1 -artifact_prefix=build-fuzz/ \
  build-fuzz/corpus tests/fixtures/calendar
