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

echo "== threaded paths under ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target desk_threaded_tests
ctest --preset tsan -j "$jobs" -L threads

echo "== fuzz targets (clang + libFuzzer, ASan + UBSan), each for a bounded time"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESK_BUILD_FUZZ=ON -DDESK_BUILD_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target desk_fuzz_targets
fuzz_seconds=${DESK_FUZZ_SECONDS:-20}
# One short run of a target over its own corpus and seeds; on a finding prints
# the log's end and keeps the input as build/fuzz/<name>-*.
fuzz_run() {
  local fuzzer=$1 name=${1##*/desk_fuzz_}
  local corpus=build/fuzz/corpus/$name log=build/fuzz/$name.log seeds=()
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  if ! ASAN_OPTIONS=malloc_context_size=0:max_malloc_fill_size=0 "$fuzzer" -max_total_time="$fuzz_seconds" \
      -print_final_stats=1 -artifact_prefix="build/fuzz/$name-" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz target $name failed; the input is saved as build/fuzz/$name-*"
    return 1
  fi
  echo "$name: $(grep -o 'number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*') executions in ${fuzz_seconds} s"
}
export -f fuzz_run
export fuzz_seconds
# The targets run side by side, one per core.
find build/fuzz/fuzz -maxdepth 1 -name 'desk_fuzz_*' -type f -executable | sort |
  xargs -P "$jobs" -I{} bash -c 'fuzz_run {}'

echo "== Windows build (mingw-w64) and its installer, tested under Wine"
scripts/build-mingw.sh
cmake --build --preset mingw --target desk_installer
ctest --preset mingw -L 'wine|installer'

echo "== the Debian package: checked, installed with apt, run and purged"
scripts/package.sh deb
DESK_E2E_X11=build/default/tests/e2e/desk_e2e_x11 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
  python3 tests/package/test_deb.py build/packages/vorlena-desktop_*.deb
