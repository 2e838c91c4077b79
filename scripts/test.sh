#!/usr/bin/env bash
# Builds everything and runs every test: unit tests (also under ASan+UBSan),
# page-script tests, end-to-end tests in the real engine under Xvfb, the
# Windows build under Wine, and short fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

export CTEST_OUTPUT_ON_FAILURE=1
jobs=$(nproc)

echo "== build and test (default preset)"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

echo "== build and test under ASan + UBSan"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs" --target desk_unit_tests
ctest --preset asan -j "$jobs" -L unit
