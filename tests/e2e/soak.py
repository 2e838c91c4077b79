#!/usr/bin/env python3
"""Soak: a long run of page calls against the test build of the shell, in the
real engine, with figures at the end.

A page of the loopback service (pages/soak.html) makes `--calls` page calls in
`--rounds` documents, several in flight: refusals over both transports, channel
fetches with missing and unknown ids, real fetches of small and large bodies
through the test build's bench commands, wrong-key calls and posted messages
the host cannot read. Odd rounds run over the custom scheme, even rounds under
a policy that blocks it (the message channel). Every answer is checked in the
page. Meanwhile the test resizes the window now and then and waits for the
page to see it, the page's timer keeps a heartbeat, and the resident memory of
the shell process is read from /proc.

It fails when a call got a wrong answer, the window or the page stopped
answering (no resize seen within 20 s, a heartbeat gap over 5 s), the shell wrote anything to stderr but the wrong-key lines (a few a second, the rest counted)
(or the key itself), or, with --max-growth, when the shell's resident memory
grew by that many per cent or more between the end of the warm-up rounds and
the end of the run. It prints `name: value` figures either way.

Run inside a virtual display (ctest wraps it in `xvfb-run -a`); needs the
environment of e2e_test.py (DESK_E2E_SHELL, DESK_E2E_X11).
  soak.py [--calls 100000] [--rounds 10] [--warmup-rounds 2] [--max-growth 5]
"""
import argparse
import os
import re
import sys
import threading
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e_test  # noqa: E402  (the service, home folder and shell helpers)
from e2e_test import Home, Service, Shell, run  # noqa: E402

WRONG_KEY_LINE = re.compile(r'^vorlena: dropped a page call carrying a wrong __DESK_INVOKE_KEY__: "soak-wrong-key-\d+"$')
# The wrong-key lines come at most a few a second; the rest are counted.
LEFT_OUT_LINE = re.compile(r'^vorlena: (\d+) more such lines left out$')
MOST_WRONG_KEY_LINES_PER_SECOND = 5
STALL_LIMIT = 60  # seconds without progress before the run counts as hung
TIMER_STALL_MS = 5000  # a gap in the page's 50 ms heartbeat that counts as a frozen page


def rss_kib(pid):
    """Resident set size of one process in KiB, or None once it is gone."""
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        return None
    return None


def descendants(pid):
    """The engine's helper processes (web and network processes) of the shell."""
    children = []
    try:
        for task in Path(f"/proc/{pid}/task").iterdir():
            children += [int(c) for c in (task / "children").read_text().split()]
    except OSError:
        return []
    found = list(children)
    for child in children:
        found += descendants(child)
    return found


class WindowProbe(threading.Thread):
    """Resizes the window every few seconds and waits until the page reports
    the new width: the UI thread, the engine and the page all still answer."""

    def __init__(self, service, window, interval=3.0, limit=20.0):
        super().__init__(daemon=True)
        self.service, self.window, self.interval, self.limit = service, window, interval, limit
        self.latencies = []
        self.failure = None
        self.stop = threading.Event()

    def check(self, stop=None):
        """One resize, timed until the page reports it; False once it failed
        or `stop` was set."""
        width = (1000, 1040)[len(self.latencies) % 2]
        seen_before = len(self.service.reports.get("resize", []))
        started = time.monotonic()
        result = run(["xdotool", "windowsize", "--sync", str(self.window), str(width), "700"], timeout=self.limit)
        if result.returncode != 0:
            self.failure = f"the X server did not resize the window: {result.stderr.strip()}"
            return False
        while True:
            reports = self.service.reports.get("resize", [])[seen_before:]
            if any(r.get("innerWidth") == width for r in reports):
                self.latencies.append(time.monotonic() - started)
                return True
            if stop is not None and stop.is_set():
                return False
            if time.monotonic() - started > self.limit:
                self.failure = f"the page did not see the window resized to {width} within {self.limit} s"
                return False
            time.sleep(0.02)

    def run(self):
        while not self.stop.wait(self.interval):
            if not self.check(self.stop):
                return


def soak(calls, rounds, warmup_rounds, max_growth, without=""):
    per = calls // rounds
    service = Service()
    home = Home()
    key_file = home.root / "invocation-key"
    figures = {}
    problems = []
    shell = None
    probe = None
    try:
        page = f"soak.html?round=1&rounds={rounds}&per={per}&without={without}"
        shell = Shell([e2e_test.SHELL, "--url", service.url(page), "--bench-commands", "--key-file", str(key_file)], home)
        [window] = shell.window()
        probe = WindowProbe(service, window)
        probe.start()

        started = time.monotonic()
        rss_at_round = {}
        helpers_at_round = {}
        peak = 0
        seen = 0
        last_progress = 0
        last_change = time.monotonic()
        while seen < rounds:
            time.sleep(0.1)
            pid = shell.process.pid
            rss = rss_kib(pid)
            if rss is None:
                problems.append("the shell ended during the run; stderr:\n" + shell.stderr()[-2000:])
                break
            peak = max(peak, rss)
            done = service.reports.get("rounds", [])
            if len(done) > seen:
                for report in done[seen:]:
                    rss_at_round[report["round"]] = rss
                    helpers_at_round[report["round"]] = sum(rss_kib(p) or 0 for p in descendants(pid))
                seen = len(done)
            progress = len(done) + len(service.reports.get("progress", []))
            if progress != last_progress:
                last_progress = progress
                last_change = time.monotonic()
            if time.monotonic() - last_change > STALL_LIMIT:
                problems.append(f"no progress for {STALL_LIMIT} s after {seen} of {rounds} rounds")
                break
            if probe.failure:
                problems.append(probe.failure)
                break
        duration = time.monotonic() - started
        probe.stop.set()
        probe.join(timeout=30)
        # A run shorter than the probe's interval still gets its one check,
        # made now while the shell is up.
        if not probe.latencies and not probe.failure and shell.process.poll() is None:
            probe.check()
        if probe.failure and probe.failure not in problems:
            problems.append(probe.failure)

        reports = service.reports.get("rounds", [])
        total_calls = sum(r["calls"] for r in reports)
        wrong_key = sum(r["wrongKey"] for r in reports)
        for r in reports:
            if r["mismatches"]:
                problems.append(f"round {r['round']} ({r['transport']}): {r['mismatches']} wrong answers, e.g. {r['examples']}")
            if r["consoleErrors"] != r["malformed"]:
                problems.append(f"round {r['round']}: {r['malformed']} unreadable messages but {r['consoleErrors']} console errors")
            if r["counts"].get("wrongKeyAnswered"):
                problems.append(f"round {r['round']}: a wrong-key call was answered")
            # A liveness bound, not a speed figure: the timer runs every 50 ms.
            if r["ticks"] == 0 or r["maxGap"] > TIMER_STALL_MS:
                problems.append(f"round {r['round']}: the page's timer stalled ({r['ticks']} ticks, "
                                f"longest gap {r['maxGap']:.0f} ms)")
        if reports and not all(r["bench"] for r in reports):
            problems.append("the shell has no bench commands (--bench-commands): no real channel fetches were made")

        stderr = shell.stderr()
        lines = stderr.splitlines()
        shown = [line for line in lines if WRONG_KEY_LINE.match(line)]
        left_out = [int(m.group(1)) for m in map(LEFT_OUT_LINE.match, lines) if m]
        stray = [line for line in lines if not WRONG_KEY_LINE.match(line) and not LEFT_OUT_LINE.match(line)]
        if stray:
            problems.append(f"{len(stray)} stderr lines besides the wrong-key lines, e.g. {stray[:3]}")
        # The count of the lines left out since the last one shown comes with
        # the next line, or when the shell ends: while it runs, at most that
        # many calls are unaccounted for.
        if len(shown) + sum(left_out) > wrong_key or (wrong_key and not shown):
            problems.append(f"{wrong_key} wrong-key calls but {len(shown)} wrong-key lines and {sum(left_out)} left out")
        if len(shown) > MOST_WRONG_KEY_LINES_PER_SECOND * (duration + 2):
            problems.append(f"{len(shown)} wrong-key lines in {duration:.0f} s: more than "
                            f"{MOST_WRONG_KEY_LINES_PER_SECOND} a second")
        if not key_file.exists():
            problems.append("the shell wrote no key file (--key-file)")
        elif key_file.read_text() in stderr:
            problems.append("the invocation key appears on stderr")

        warm = rss_at_round.get(warmup_rounds)
        end = rss_at_round.get(rounds)
        growth = (end - warm) * 100.0 / warm if warm and end else None
        figures.update({
            "soak_calls": total_calls,
            "soak_rounds": len(reports),
            "soak_duration_s": round(duration, 1),
            "soak_calls_per_s": round(total_calls / duration) if duration else 0,
            "soak_bench_commands": int(bool(reports) and all(r["bench"] for r in reports)),
            "soak_shell_rss_warm_kib": warm,
            "soak_shell_rss_end_kib": end,
            "soak_shell_rss_growth_pct": round(growth, 2) if growth is not None else None,
            "soak_shell_rss_peak_kib": peak,
            "soak_engine_rss_warm_kib": helpers_at_round.get(warmup_rounds),
            "soak_engine_rss_end_kib": helpers_at_round.get(rounds),
            "soak_page_max_timer_gap_ms": round(max((r["maxGap"] for r in reports), default=0)),
            "soak_window_checks": len(probe.latencies),
            "soak_window_check_max_s": round(max(probe.latencies, default=0), 2),
            "soak_stderr_lines": len(lines),
            "soak_wrong_key_calls": wrong_key,
            "soak_unreadable_messages": sum(r["malformed"] for r in reports),
        })
        figures["soak_shell_rss_by_round_kib"] = " ".join(str(rss_at_round.get(n)) for n in range(1, rounds + 1))
        for r in reports:
            figures[f"soak_round_{r['round']}_{r['transport']}_calls_per_s"] = round(r["calls"] * 1000 / r["elapsedMs"])
        if total_calls < per * rounds:
            problems.append(f"only {total_calls} of {per * rounds} calls were made")
        if not probe.latencies:
            problems.append("the window was never checked (the run was too short for a check)")
        if max_growth is not None:
            if growth is None:
                problems.append("no memory figure at the end of the warm-up and of the run")
            elif growth >= max_growth:
                problems.append(f"the shell's resident memory grew by {growth:.2f} % after warm-up (limit {max_growth} %)")

        if shell.process.poll() is None:
            status = shell.terminate()
            if status != 0:
                problems.append(f"the shell ended with {status} on SIGTERM")
    finally:
        if probe:
            probe.stop.set()
        if shell:
            shell.kill()
        service.close()
        home.remove()

    for name, value in figures.items():
        print(f"{name}: {value}")
    for problem in problems:
        print("PROBLEM: " + problem)
    return not problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--calls", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=10, help="documents the calls are spread over (even: both transports)")
    parser.add_argument("--warmup-rounds", type=int, default=2, help="rounds before the first memory figure")
    parser.add_argument("--max-growth", type=float, default=None, help="fail at this much growth of the shell's memory, in %%")
    parser.add_argument("--without", default="", help="kinds of call to leave out, comma-separated (see soak.html)")
    args = parser.parse_args()
    if not e2e_test.SHELL or not e2e_test.X11_TOOL or not os.environ.get("DISPLAY"):
        sys.exit("needs a display, DESK_E2E_SHELL and DESK_E2E_X11")
    sys.exit(0 if soak(args.calls, args.rounds, args.warmup_rounds, args.max_growth, args.without) else 1)


if __name__ == "__main__":
    main()
