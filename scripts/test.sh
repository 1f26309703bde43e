#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
brindlecap_install_deps test
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRINDLECAP_TESTS=ON
cmake --build build-test
ctest --test-dir build-test --output-on-failure -j"$(nproc)"
bash scripts/windows-tests.sh
bash scripts/e2e.sh build-test
