#!/usr/bin/env bash
# Runs every benchmark and prints one `name: value` line per figure:
#   - host only (Google Benchmark, bench/*_bench.cpp): nanoseconds per
#     operation, and for the figures with a budget their share of it;
#   - in the real engine under a virtual display (bench/engine/): the shell
#     beside a minimal GTK + WebKitGTK program, with the ratio of each figure.
# Usage: scripts/bench.sh [build-dir]   (default build/default; configured
# with DESK_BUILD_BENCH=ON and built first unless DESK_BENCH_NO_BUILD=1).
# Figures are ratios within one run; absolute values move with machine load.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}

if [ "${DESK_BENCH_NO_BUILD:-0}" != 1 ]; then
  if [ "$build" = build/default ]; then
    cmake --preset default -DDESK_BUILD_BENCH=ON >/dev/null
  else
    cmake -S . -B "$build" -DDESK_BUILD_BENCH=ON >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" --target desk_benches
fi
build=$(cd "$build" && pwd)

echo "== host only (Google Benchmark)"
for program in "$build"/bench/*_bench; do
  [ -x "$program" ] || continue
  "$program" --benchmark_format=json --benchmark_min_time=0.2 2>/dev/null | python3 -c '
import json, sys
# Budgets for one operation, in nanoseconds, by name prefix: a small refused
# call (either transport), serving the start page, one small channel fetch.
# The share of the budget is taken from CPU time: on a shared machine the
# wall time also holds the waits for a core.
budgets = {"BM_AuthorityRefusesSmallCall": 5000, "BM_ShellCoreRefusesSmallCall": 5000,
           "BM_ShellCoreRefusesSmallPostedCall": 5000,
           "BM_ServeStartPage": 30000, "BM_ChannelFetch/size:4096/": 30000}
standard = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
            "real_time", "cpu_time", "time_unit", "family_index", "per_family_instance_index",
            "aggregate_name", "aggregate_unit", "error_occurred", "error_message", "label"}
program = sys.argv[1]
for b in json.load(sys.stdin)["benchmarks"]:
    name = b["name"]
    if b.get("error_occurred"):
        message = b.get("error_message", "")
        print(f"host.{program}.{name}: error {message}")
        continue
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    ns = b["real_time"] * scale
    cpu_ns = b["cpu_time"] * scale
    print(f"host.{program}.{name}_ns: {ns:.1f}")
    print(f"host.{program}.{name}_cpu_ns: {cpu_ns:.1f}")
    for key, value in b.items():
        if key not in standard and isinstance(value, (int, float)):
            print(f"host.{program}.{name}_{key}: {value:.3f}")
    for prefix, budget in budgets.items():
        if name == prefix or (prefix.endswith("/") and name.startswith(prefix)):
            print(f"host.{program}.{name}_budget_ratio: {cpu_ns / budget:.3f}")
' "$(basename "$program")"
done

echo "== in the engine, beside the engine's floor (xvfb-run)"
shell=""
[ -x "$build/tests/e2e/desk_e2e_shell" ] && shell=$build/tests/e2e/desk_e2e_shell
DBUS_SESSION_BUS_ADDRESS=disabled: DESK_ENGINE_FLOOR=$build/bench/engine/desk_engine_floor DESK_E2E_SHELL=$shell \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" python3 bench/engine/engine_bench.py
