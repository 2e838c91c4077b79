#!/usr/bin/env python3
"""The shell beside the engine's floor, in the real engine, in one run.

Run inside a virtual display (scripts/bench.sh wraps it in `xvfb-run -a`).
A loopback HTTP server plays the service and serves bench_page.html; the floor
program (desk_engine_floor) and the test build of the shell (desk_e2e_shell)
load it in turn with fresh data folders, and the page posts its figures back.
For the round trips the floor runs a third time as `protocol`: its page speaks
the page bridge's wire protocol by hand (the same headers, key, callback
registry, reply reading and runCallback script), so a shell figure can be set
against both what the engine does at its barest and what the bridge's
protocol itself costs in the engine.
Prints one `name: value` line per figure and one `name_ratio: value` line for
each shell figure against its floor figure. Every measurement is repeated in
rounds that alternate the programs, so a change of machine load hits each of
them alike; each figure is the median of its rounds.

Environment: DESK_ENGINE_FLOOR, DESK_E2E_SHELL (optional: without it only the
floor is measured), DESK_BENCH_COMPARE (optional: another build of the test
shell, measured alongside as `compare`, for before-and-after figures),
DESK_BENCH_ROUNDS (rounds per task, default 3), DESK_BENCH_LARGE_ROUNDS
(rounds of the large bodies, default 5), DESK_BENCH_LARGE_ROUNDS_8KIB / _1MIB /
_16MIB (bodies per size and kind in one round, 200, 60 and 8: each size takes
about a second per kind, so a hiccup of the machine moves a round by a few
per cent, not by a third), DESK_BENCH_TASKS
(comma-separated subset of startup,scheme,message,large,page,cpu,idle,steps;
startupinstr, not in the default set, prints the UI thread's instructions
from exec to the first load under callgrind, startup_ui_minstr_to_load,
about 30 s per start;
cpuruns, not in the default set, is the cpu task's former reading, below;
the former cpumarks task is part of the cpu task now).
The cpu task prints CPU time per call of the round trips with 32 in flight,
by process (ui, web, webmain: the web process's main thread alone, where the
page's scripts run; and the whole process tree as total; microseconds, lower
is better): what each side of a call costs, where calls per second also
count waiting; DESK_BENCH_CPU_TRANSPORTS (scheme,message) picks the
transports it measures. How it reads them, so that a ratio is steady to a
few per cent on a shared machine:
- exactly: each process's CPU clock (the scheduler's nanoseconds of every
  thread, the threads that exited included), not the 10 ms clock ticks of
  /proc/<pid>/stat;
- inside one run, between marks the page posts after its warm-up, so
  start-up (whose CPU varies from run to run) stays out of it;
- side by side: every program of a round is open at once, each held at its
  marks, and they take turns in DESK_BENCH_CPU_SEGMENTS (default 12)
  segments of DESK_BENCH_CPU_CALLS (default 5,000) calls, in the round's
  order and then in reverse (the order itself is reversed every second
  round), so the programs set against each other measure the same stretch
  of the machine's time;
- a program's figure in a round is the median of its segments: now and then
  a segment costs two to three times the others, all of the excess system
  time in the UI process's IPC receive thread (ReceiveQueue), in the floor
  as in the shell; the plain mean with these bursts prints as cpumean_, the
  bursts themselves as `# burst` lines and their count per program in the
  `# marked segments` lines (with the segments' length, the share of it the
  hypervisor stole from this benchmark's cores, from the steal column of
  /proc/stat, and the threads and processes that came and went);
- ratios of the cpu figures are the median of the per-round ratios, each
  against the baseline in the same round, printed with the rounds and their
  spread as `# rounds` lines.
The same marks read in clock ticks print as cputicks_ (the mean, like
cpumean_). DESK_BENCH_CPU_THREADS=1 adds each segment's four busiest threads
to the `# burst` lines. The cpu task's former reading is the cpuruns task:
the tree's tick-counted CPU time at the report of two runs of 4,000 and
24,000 timed calls, their difference per call, one program after another,
and ratios of the medians over rounds.
DESK_BENCH_COMPARE's build is also set against the shell as
compare_vs_shell (a copy of the same binary reads 1.00 within the spread).
The largeturns task (not in the default set) times the large bodies with
every program open at once, taking turns of a few bodies each (DESK_BENCH_TURNS,
default 1mib_bytes,16mib_bytes; DESK_BENCH_TURN_SEGMENTS turns per program,
default 12; DESK_BENCH_TURN_PATH=reply times the shell's direct reply in
place of its channel; DESK_BENCH_TURN_WARMUP bodies before the first turn,
default one turn's), so the floor's transfer and the shell's channel see the same
stretches of a shared machine: turns_<size>_<kind>_mib_per_s and the tree's
CPU per body, turns_..._cpu_<role>_us_per_body.
The steps task times the page's steps of one call, each alone in a loop in
the shell's page (step_<name>_us; see steps() in bench_page.html).
The startup task prints the seconds from exec to the page's report, the
CPU time of each process of the tree until then (startup_cpu_<role>_ms:
ui, web, network, and other for the sandbox's processes, from each
process's CPU clock; startup_cputicks_ the same in 10 ms clock ticks), the
peak RSS of the process tree (sampled every 20 ms until a second after the
report) and, read once at that second, the tree's RSS and PSS (settled_*:
PSS shares each shared page among the processes that map it). It starts
each program once first without counting it (DESK_BENCH_STARTUP_WARMUP=0
leaves that out), reverses the programs' order every second round, and
waits for the whole tree of one start to exit before the next; beside each
ratio of medians it prints the median of the per-round ratios
(startup_*_paired_ratio) and the rounds' ratios (`# rounds` lines), and
each start as a `# startup round` line. DESK_BENCH_STARTUP_MEMORY=0 leaves
the memory figures out (no sampling, no settled second after the report),
so many rounds of the times take a third of the time. DESK_BENCH_STARTUP_PROCESSES=1
adds the settled reading by process role (ui, web, network, bwrap,
dbusproxy): RSS with its anonymous and other parts, PSS with its
anonymous, file and shared-memory parts (settled_<role>_*_mib).
The idle task keeps a quiet page open (DESK_BENCH_IDLE_S seconds, default 30,
counted from the page's report) and prints the CPU time and the context
switches of the whole process tree (every thread of every process) in that
span, per second, against the floor's minimal window.
DESK_BENCH_SANDBOXED_FLOOR=1 runs the floor (every task) and the protocol
(the round-trip, cpu and page tasks) a second time in each round with the
engine's web-process sandbox turned on (the floor's DESK_FLOOR_SANDBOX=1),
as floor_sandboxed and protocol_sandboxed, and sets the shell's figures
against them too (shell_vs_floor_sandboxed, shell_vs_protocol_sandboxed,
handspoken_vs_protocol_sandboxed), so the sandbox's share of a ratio shows
in the same rounds; floor_sandboxed_vs_floor and protocol_sandboxed_vs_protocol
are what the sandbox itself costs the bare engine.
DESK_BENCH_READING_PROTOCOL=1 adds to the round-trip, cpu and page tasks the
protocol a second time as protocol_reading, with the floor's
DESK_FLOOR_READ_CALL=1: its handlers read each call as any host of the
protocol must before it answers (the scheme request's headers through the
engine's getter with the key and the two callback ids found in them, its
method, its body read to the end with non-blocking reads; a posted message's
JSON read in one pass for its key and ids), and answer with the same fixed
refusal. The shell's figures are set against it too (shell_vs_protocol_reading,
handspoken_vs_protocol_reading), and protocol_reading_vs_protocol is what the
reading itself costs.
DESK_BENCH_PROBES (comma-separated, e.g. encoder,reply,route; `+` joins two
in one program) adds to the round-trip and cpu tasks one program per probe:
`handspoken` with that step of the page bridge's own put back in (see the
probes in bench_page.html), printed as probe_<name> and against handspoken.
Probes of the web process's share (all opt-in; each adds programs to the
round-trip, cpu and page tasks, set against `protocol` as <name>_vs_protocol
and with the shell and handspoken set against them):
- DESK_BENCH_ANSWER_DELAYS (comma-separated microseconds, e.g. 10,30,100):
  the protocol again per delay as protocol_delay<N>, its handlers spinning N
  µs before each answer (the floor's DESK_FLOOR_ANSWER_DELAY_US): a host that
  takes longer per call, so what the answers' timing alone costs the web
  process reads against the delay;
- DESK_BENCH_SHELL_SETTINGS (comma-separated; `+` joins groups in one
  program, e.g. all,settings,focus+overlay): the protocol again with the
  engine set up as the shell sets it up, by the floor's groups
  (DESK_FLOOR_SHELL_SETTINGS: settings, policies, overlay, focus, signals,
  languages, or all), as protocol_shell_<groups>;
- DESK_BENCH_CPU_WAKEUPS=1: the cpu task also reads every thread's
  voluntary and involuntary context switches (/proc/<pid>/task/<tid>/status)
  at the same marks and prints them per call by process
  (wakeups_<transport>_in_flight_<n>_<ui|web>_<voluntary|involuntary>_per_call)
  and for each of the web process's threads by name (..._web_thread_<name>);
- DESK_BENCH_CPU_IN_FLIGHT=<n> (default 32): the calls the cpu task keeps in
  flight at once; 1 makes every call its own wake-up in every program (the
  figures are named ..._in_flight_<n>_...).
"""
import contextlib
import http.server
import json
import os
import signal
import socketserver
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

PAGE = Path(__file__).resolve().parent / "bench_page.html"
PAYLOAD_ENCODER = Path(__file__).resolve().parents[2] / "src/bridge/page_scripts/js/payload_encoder.js"
FLOOR = os.environ.get("DESK_ENGINE_FLOOR", "")
SHELL = os.environ.get("DESK_E2E_SHELL", "")
COMPARE = os.environ.get("DESK_BENCH_COMPARE", "")
ROUNDS = int(os.environ.get("DESK_BENCH_ROUNDS", "3"))
LARGE_ROUNDS = int(os.environ.get("DESK_BENCH_LARGE_ROUNDS", "5"))
LARGE_ROUNDS_8KIB = int(os.environ.get("DESK_BENCH_LARGE_ROUNDS_8KIB", "200"))
LARGE_ROUNDS_1MIB = int(os.environ.get("DESK_BENCH_LARGE_ROUNDS_1MIB", "60"))
LARGE_ROUNDS_16MIB = int(os.environ.get("DESK_BENCH_LARGE_ROUNDS_16MIB", "8"))
TASKS = set(os.environ.get("DESK_BENCH_TASKS", "startup,scheme,message,large,page,cpu,idle,steps").split(","))
IDLE_SECONDS = float(os.environ.get("DESK_BENCH_IDLE_S", "30"))
# The cpu task's calls between two marks, and the marks after the first.
CPU_CALLS = int(os.environ.get("DESK_BENCH_CPU_CALLS", "5000"))
CPU_SEGMENTS = int(os.environ.get("DESK_BENCH_CPU_SEGMENTS", "12"))
# Timed calls of the cpuruns task's two runs, set against each other.
TWO_RUNS_CALLS = (4000, 24000)
CPU_TRANSPORTS = os.environ.get("DESK_BENCH_CPU_TRANSPORTS", "scheme,message").split(",")
SANDBOXED = os.environ.get("DESK_BENCH_SANDBOXED_FLOOR", "0") == "1"
# The largeturns task: the sizes and kinds it times, the bodies of one turn
# per size and the turns per program and round.
TURNS = [item.split("_") for item in os.environ.get("DESK_BENCH_TURNS", "1mib_bytes,16mib_bytes").split(",") if item]
TURN_SIZES = {"8kib": 8 << 10, "1mib": 1 << 20, "16mib": 16 << 20}
TURN_BODIES = {"8kib": 200, "1mib": 30, "16mib": 3}
TURN_SEGMENTS = int(os.environ.get("DESK_BENCH_TURN_SEGMENTS", "12"))
# The shell's way to a body in the largeturns task: its channel, or its
# direct reply to the call (reply).
TURN_PATH = os.environ.get("DESK_BENCH_TURN_PATH", "channel")
# Bodies each page makes before its first turn (default: one turn's).
TURN_WARMUP = int(os.environ.get("DESK_BENCH_TURN_WARMUP", "0"))
STARTUP_WARMUP = os.environ.get("DESK_BENCH_STARTUP_WARMUP", "1") == "1"
STARTUP_PROCESSES = os.environ.get("DESK_BENCH_STARTUP_PROCESSES", "0") == "1"
# DESK_BENCH_STARTUP_MEMORY=0: the start-up task times the starts only (no
# memory sampling and no settled second), about three starts in the time of
# one, for runs of many rounds.
STARTUP_MEMORY = os.environ.get("DESK_BENCH_STARTUP_MEMORY", "1") == "1"
READING = os.environ.get("DESK_BENCH_READING_PROTOCOL", "0") == "1"
PROBES = [f"probe_{name}" for name in os.environ.get("DESK_BENCH_PROBES", "").split(",") if name]
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
DEBUG_THREADS = os.environ.get("DESK_BENCH_CPU_THREADS", "0") == "1"
ANSWER_DELAYS = [f"protocol_delay{int(us)}" for us in os.environ.get("DESK_BENCH_ANSWER_DELAYS", "").split(",") if us]
SHELL_SETTINGS = [f"protocol_shell_{groups}" for groups in os.environ.get("DESK_BENCH_SHELL_SETTINGS", "").split(",")
                  if groups]
FLOOR_VARIANTS = ANSWER_DELAYS + SHELL_SETTINGS
WAKEUPS = os.environ.get("DESK_BENCH_CPU_WAKEUPS", "0") == "1"
CPU_IN_FLIGHT = int(os.environ.get("DESK_BENCH_CPU_IN_FLIGHT", "32"))
TIMEOUT = 120
IDENTIFIER = "com.vorlena.desktop"


class Service:
    def __init__(self):
        self.reports = []
        self.changed = threading.Condition()
        self.key_file = None  # the running shell's --key-file, served at /key
        # Programs running side by side (the cpu task), by run id: pid, key
        # file, the readings at each mark and how many marks were answered.
        self.runs = {}
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path.startswith("/key"):
                    run = service.runs.get(self.path.partition("?run=")[2])
                    key_file = run["key_file"] if run else service.key_file
                    body = Path(key_file).read_bytes() if key_file else b""
                    self.send_response(200 if body else 404)
                    self.send_header("Content-Type", "text/plain")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                script = self.path.startswith("/payload_encoder.js")
                body = PAYLOAD_ENCODER.read_bytes() if script else PAGE.read_bytes()
                self.send_response(200)
                self.send_header("Content-Type", "text/javascript" if script else "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                if "csp=1" in self.path:
                    # Blocks the page bridge's custom scheme, so after its first
                    # call the bridge sends everything over the message channel.
                    self.send_header("Content-Security-Policy", "connect-src 'self'")
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                if self.path.startswith("/mark?run="):
                    service.hold_mark(self.path.partition("?run=")[2])
                    self.send_response(204)
                    self.end_headers()
                    return
                if self.path.startswith("/turn?run="):
                    # A largeturns page's mark, with the page's own time of
                    # the turn it has just ended (none after its warm-up).
                    run_id = self.path.partition("?run=")[2]
                    length = int(self.headers.get("Content-Length", "0"))
                    turn = json.loads(self.rfile.read(length) or b"{}")
                    if "ms" in turn:
                        service.runs[run_id]["turn_ms"].append(turn["ms"])
                    service.hold_mark(run_id)
                    self.send_response(204)
                    self.end_headers()
                    return
                arrived = time.monotonic()
                length = int(self.headers.get("Content-Length", "0"))
                report = json.loads(self.rfile.read(length) or b"{}")
                self.send_response(204)
                self.end_headers()
                with service.changed:
                    service.reports.append((arrived, report))
                    service.changed.notify_all()

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def hold_mark(self, run_id):
        """A mark of a program running beside others: read its tree's CPU
        time at once, then hold the answer (and so the page's next segment)
        until the benchmark releases it."""
        run = self.runs[run_id]
        with self.changed:
            run["ends"].append(mark_reading(run["pid"]))
            self.changed.notify_all()
            while run["released"] < len(run["ends"]):
                self.changed.wait()

    def wait_mark(self, run_id, count, process):
        """Waits until the run's page has posted `count` marks."""
        run, deadline = self.runs[run_id], time.monotonic() + TIMEOUT
        with self.changed:
            while len(run["ends"]) < count:
                if process.poll() is not None or time.monotonic() > deadline:
                    reports = [report.get("error") for _, report in self.reports if report.get("error")]
                    raise RuntimeError(f"run {run_id} posted no mark {count}: "
                                       f"exit {process.poll()}, {reports[-1:] or 'no error reported'}")
                self.changed.wait(0.2)

    def release_mark(self, run_id):
        """Answers the run's last mark, after reading its tree's CPU time
        again: the start of its next segment (the time it spent held is
        not in it)."""
        run = self.runs[run_id]
        with self.changed:
            run["starts"].append(mark_reading(run["pid"]))
            run["released"] += 1
            self.changed.notify_all()

    def wait_report(self, since):
        deadline = time.monotonic() + TIMEOUT
        with self.changed:
            while True:
                if len(self.reports) > since:
                    return self.reports[since]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("the page did not report")
                self.changed.wait(left)


def process_tree(root):
    """The process and all its descendants, as pid -> (command name, the
    fields of /proc/<pid>/stat after the name); a process gone by the time
    its stat is read is left out."""
    tree = {}
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name, _, rest = text.partition("(")[2].rpartition(")")
        tree[pid] = (name, rest.split())
    return tree


def descendants(root):
    """The process and all its descendants, found through each thread's
    children list (/proc/<pid>/task/<tid>/children, the kernel's proc(5)):
    a few reads per process of the tree, not the stat of every process on
    the machine. The start-up task's sampler walks the tree every 20 ms on
    the two cores the programs start on, so what a walk costs is taken from
    their start."""
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        try:
            threads = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        tree.append(pid)
        for tid in threads:
            try:
                with open(f"/proc/{pid}/task/{tid}/children") as f:
                    todo.extend(int(child) for child in f.read().split())
            except OSError:
                pass
    return tree


def tree_rss_kib(root):
    """Sum of VmRSS over the process and all its descendants."""
    total = 0
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def tree_memory_kib(root):
    """Sum of Rss and of Pss over the process and all its descendants, from
    /proc/<pid>/smaps_rollup. RSS counts a shared library's pages once in
    every process that maps them; PSS splits each page among its sharers, so
    small helpers (bwrap, xdg-dbus-proxy) weigh what they add. One reading
    takes milliseconds per large process: read once, never sampled."""
    total = {"Rss": 0, "Pss": 0}
    for pid in process_tree(root):
        add_smaps_rollup_kib(pid, total)
    return total


def add_smaps_rollup_kib(pid, into):
    """Adds the process's smaps_rollup figures named in `into` (kiB) to it; a
    process that is gone by now adds nothing."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in into:
                    into[key] += int(rest.split()[0])
    except (OSError, IndexError, ValueError):
        pass


def tree_memory_by_role_kib(root):
    """smaps_rollup of every process of the tree, summed by role ("ui",
    "web", "network", and for the sandbox "bwrap" and "dbusproxy"): RSS and
    PSS, and of each its anonymous and file-backed parts (Anonymous, and RSS
    less it; Pss_Anon, Pss_File, Pss_Shmem: the engine's shared render
    buffers are shmem)."""
    roles = {"WebKitWebProces": "web", "WebKitNetworkPr": "network", "bwrap": "bwrap",
             "xdg-dbus-proxy": "dbusproxy"}
    fields = ("Rss", "Pss", "Anonymous", "Pss_Anon", "Pss_File", "Pss_Shmem")
    total = {}
    for pid, (name, _) in process_tree(root).items():
        role = "ui" if pid == root else roles.get(name, "other")
        add_smaps_rollup_kib(pid, total.setdefault(role, dict.fromkeys(fields, 0)))
    return total


def tree_cpu_ms(root):
    """CPU time (user and system) of the process and its descendants, in ms,
    by role: the program's own process ("ui") and each engine helper by its
    command name ("web" for WebKitWebProcess, "network" for
    WebKitNetworkProcess)."""
    roles = {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}
    total = {}
    for pid, (name, fields) in process_tree(root).items():
        role = "ui" if pid == root else roles.get(name, "other")
        total[role] = total.get(role, 0) + (int(fields[11]) + int(fields[12])) * 1000 / CLOCK_TICKS
    return total


def process_cpu_clock(pid):
    """The clock id of a process's CPU time as the scheduler counts it: every
    thread's time on a core in nanoseconds, the threads that already exited
    included (clock_getcpuclockid(3); Linux encodes it as ~pid << 3 | 2,
    CPUCLOCK_SCHED of the whole thread group). Any process may read it."""
    return ((~pid) << 3) | 2


def thread_cpu_ns(pid, tid):
    """A live thread's time on a core, in ns: the first field of its
    schedstat (the kernel's Documentation/scheduler/sched-stats)."""
    with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
        return int(f.read().split()[0])


def tree_cpu_exact(root):
    """The process tree's CPU time at one instant, exact: by role as in
    tree_cpu_ms, in ns from each process's CPU clock (threads that came and
    went between two readings count in full), and "webmain", the web
    process's main thread alone. Also the tick-counted reading of the same
    instant ("ticks_ms", tree_cpu_ms's figures), the processes and the
    threads of the tree, so a reading can tell what came and went."""
    roles = {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}
    reading = {"ns": {}, "ticks_ms": {}, "system_ms": {}, "faults": {}, "pids": set(), "tids": set(), "threads": {}}
    for pid, (name, fields) in process_tree(root).items():
        role = "ui" if pid == root else roles.get(name, "other")
        try:
            ns = time.clock_gettime_ns(process_cpu_clock(pid))
            tids = {(pid, int(tid)) for tid in os.listdir(f"/proc/{pid}/task")}
            main_ns = thread_cpu_ns(pid, pid) if role == "web" else 0
        except OSError:  # it exited while the tree was read
            continue
        # By process, so a process that starts between two readings counts
        # from its start (see cpu_per_call).
        reading["ns"][(pid, role)] = ns
        if role == "web":
            reading["ns"][(pid, "webmain")] = main_ns
        reading["ticks_ms"][(pid, role)] = (int(fields[11]) + int(fields[12])) * 1000 / CLOCK_TICKS
        reading["system_ms"][(pid, role)] = int(fields[12]) * 1000 / CLOCK_TICKS
        reading["faults"][(pid, role)] = int(fields[7]) + int(fields[9])
        reading["pids"].add(pid)
        reading["tids"] |= tids
        if WAKEUPS and role in ("ui", "web"):
            reading.setdefault("switches", {}).update(thread_switches(pid, role, tids))
        if DEBUG_THREADS:
            for _, tid in tids:
                try:
                    with open(f"/proc/{pid}/task/{tid}/comm") as f:
                        comm = f.read().strip()
                    reading["threads"][(role, tid, comm)] = thread_cpu_ns(pid, tid)
                except OSError:
                    pass
    return reading


def thread_switches(pid, role, tids):
    """Each live thread's context switches, (tid) -> (role, name, voluntary,
    involuntary): a voluntary one is a wait (the thread slept until woken),
    an involuntary one a preemption."""
    switches = {}
    for _, tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            name = "main" if tid == pid else fields["Name"].strip()
            switches[tid] = (role, name, int(fields["voluntary_ctxt_switches"]),
                             int(fields["nonvoluntary_ctxt_switches"]))
        except (OSError, KeyError, ValueError):
            pass
    return switches


def wakeups_per_call(first, last, calls):
    """Context switches per call between two marks, by process and kind and
    for each of the web process's threads by name (a thread started in
    between counts from 0; one that ended is lost to both readings)."""
    used = {}
    before = first["cpu"].get("switches", {})
    for tid, (role, name, voluntary, involuntary) in last["cpu"].get("switches", {}).items():
        _, _, voluntary_before, involuntary_before = before.get(tid, (role, name, 0, 0))
        counts = {"voluntary": voluntary - voluntary_before, "involuntary": involuntary - involuntary_before}
        for kind, count in counts.items():
            used[f"{role}_{kind}"] = used.get(f"{role}_{kind}", 0) + count / calls
        if role == "web":
            key = "web_thread_" + "".join(c if c.isalnum() else "_" for c in name)
            used[key] = used.get(key, 0) + sum(counts.values()) / calls
    return used


def cpu_per_call(first, last, reading, to_us, calls):
    """CPU per call by role between two marks, in µs: each process's time at
    the second less its time at the first (0 if it started in between). A
    process that ended in between is lost to both readings; the cpu task
    prints how many came or went."""
    used = {}
    for (pid, role), value in last["cpu"][reading].items():
        used[role] = used.get(role, 0) + (value - first["cpu"][reading].get((pid, role), 0)) * to_us / calls
    used["total"] = sum(value for role, value in used.items() if role != "webmain")
    return used


def steal_ticks():
    """Time stolen from the cores this benchmark may run on (the hypervisor
    ran something else on them), in clock ticks: the steal column of
    /proc/stat, summed over this process's CPU affinity."""
    cores = {f"cpu{core}" for core in os.sched_getaffinity(0)}
    total = 0
    with open("/proc/stat") as f:
        for line in f:
            fields = line.split()
            if fields and fields[0] in cores:
                total += int(fields[8])
    return total


def mark_reading(root):
    return {"time": time.monotonic(), "steal": steal_ticks(), "cpu": tree_cpu_exact(root)}


def tree_context_switches(root):
    """Context switches (voluntary and not) of every thread of the process and
    its descendants: each one is a wake-up or a preemption."""
    total = 0
    for pid in process_tree(root):
        try:
            threads = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in threads:
            try:
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                            total += int(line.split()[1])
            except OSError:
                pass
    return total


def page_query(program, task, **params):
    """The page's query for a task. The tasks that call over the message
    transport (message, page) block the custom scheme with a policy for every
    program but the floor, so the bridge falls back after its first call."""
    query = "&".join([f"task={task}"] + [f"{name}={value}" for name, value in params.items()])
    return query + ("&csp=1" if base_program(program) != "floor" and task in ("message", "page") else "")


def base_program(program):
    """The program without its sandbox or its reading: floor_sandboxed is the
    floor and protocol_sandboxed the protocol, run with the web-process
    sandbox on; protocol_reading is the protocol whose handlers read each
    call as a host must."""
    for marker in ("_delay", "_shell_"):  # the protocol with a delayed answer or the shell's engine set-up
        program = program.split(marker)[0]
    return program.removesuffix("_sandboxed").removesuffix("_reading")


def command(program, url, extra=()):
    if base_program(program) in ("floor", "protocol"):
        return [FLOOR, "--url", url, "--identifier", IDENTIFIER]
    if program.startswith("probe_"):
        return [SHELL, "--url", url, *extra]
    return [COMPARE if program == "compare" else SHELL, "--url", url, *extra]


# The programs of the round-trip and CPU tasks, in the order of a round: the
# floor, the protocol spoken by hand in the floor, the shell with the protocol
# spoken by hand past its page scripts (their difference to the shell is what
# the page scripts cost a call; its difference to `protocol` what the shell's
# host and engine set-up cost), then the shell (and the compared build).
# With DESK_BENCH_SANDBOXED_FLOOR=1 the floor and the protocol run a second
# time each with the web-process sandbox on, right after the unsandboxed ones;
# with DESK_BENCH_READING_PROTOCOL=1 the reading protocol comes after them.
def round_trip_programs(programs):
    floors = [programs[0]] + (["floor_sandboxed"] if SANDBOXED else []) + ["protocol"]
    floors += ["protocol_sandboxed"] if SANDBOXED else []
    floors += ["protocol_reading"] if READING else []
    floors += FLOOR_VARIANTS
    return floors + (["handspoken"] + PROBES if SHELL else []) + programs[1:]


def start_program(service, program, query, home, extra=(), prefix=()):
    """Starts the program on the page with its data folders in `home`;
    returns the process and the key file it writes (None unless the page
    speaks the protocol in the shell, which reads its key from it)."""
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
               XDG_CONFIG_HOME=f"{home}/config", DBUS_SESSION_BUS_ADDRESS="disabled:")
    if program.endswith("_sandboxed"):
        env["DESK_FLOOR_SANDBOX"] = "1"
    if program.endswith("_reading"):
        env["DESK_FLOOR_READ_CALL"] = "1"
    if program.startswith("protocol_delay"):
        env["DESK_FLOOR_ANSWER_DELAY_US"] = program[len("protocol_delay"):]
    if program.startswith("protocol_shell_"):
        env["DESK_FLOOR_SHELL_SETTINGS"] = program[len("protocol_shell_"):].replace("+", ",")
    page_program = base_program(program)
    page_program = page_program if page_program in ("floor", "protocol", "handspoken") else "shell"
    if program.startswith("probe_"):
        page_program = "handspoken&probe=" + program[len("probe_"):].replace("+", ",")
    url = f"http://127.0.0.1:{service.port}/bench?program={page_program}&{query}"
    key_file = None
    if page_program.startswith("handspoken"):
        key_file = f"{home}/key"
        extra = (*extra, "--key-file", key_file)
    process = subprocess.Popen([*prefix, *command(program, url, extra)], env=env, start_new_session=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return process, key_file


def ui_instructions_to_load(service, program):
    """The instructions the program's UI thread runs from exec to its first
    webkit_web_view_load_uri, counted by callgrind (valgrind's instruction
    counter; the engine's helpers run natively) and stopped at that call:
    the UI thread's share of a start, free of the machine's speed. The main
    thread alone (callgrind's dump at that call holds only the thread that
    made it): the other threads' counts move by about 1.5 % from run to run
    as they interleave differently, the main thread's by 0.02 %."""
    with tempfile.TemporaryDirectory(prefix="desk-bench-") as home:
        out = f"{home}/callgrind.out"
        prefix = ("valgrind", "--tool=callgrind", "--separate-threads=yes", "--trace-children=no",
                  "--dump-before=webkit_web_view_load_uri", f"--callgrind-out-file={out}")
        process, _ = start_program(service, program, "task=idle", home, prefix=prefix)
        try:
            deadline = time.monotonic() + TIMEOUT
            while True:
                dumps = sorted(Path(home).glob("callgrind.out.*-*")) if Path(home).exists() else []
                if dumps and all(path.stat().st_size > 0 for path in dumps):
                    time.sleep(0.5)  # every thread's part of the dump written
                    dumps = sorted(Path(home).glob("callgrind.out.*-*"))
                    break
                if process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError(f"{program} under callgrind ended before its first load")
                time.sleep(0.1)
            for path in dumps:
                if path.name.endswith("-01"):
                    for line in path.read_text(errors="replace").splitlines():
                        if line.startswith("summary:"):
                            return int(line.split()[1])
            raise RuntimeError(f"{program} under callgrind: no count for the main thread")
        finally:
            stop(process, whole_tree=True)


def stop(process, whole_tree=False):
    """Ends the program's process group. With whole_tree, also waits until
    every process of its tree has exited (gone, or a zombie its new parent
    has not reaped yet: it holds no memory then): the engine's helpers end
    a few to tens of milliseconds after the UI process, and their exit
    (unmapping a few hundred MiB) would otherwise run beside the next
    program's start on the same cores."""
    tree = descendants(process.pid) if whole_tree else []
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    deadline = time.monotonic() + 10
    for pid in tree:
        while time.monotonic() < deadline:
            try:
                with open(f"/proc/{pid}/stat") as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        break
            except OSError:
                break
            time.sleep(0.002)


def run_side_by_side(service, programs, task, calls, segments):
    """The cpu task's measurement: every program of a round open at once on
    the same transport, each held after its warm-up, then taking turns
    segment by segment (`calls` calls each, in the round's order for even
    segments and in reverse for odd ones), so programs set against each
    other measure the same stretch of the machine's time, interleaved at a
    second or less, not minutes apart. Returns, by program, the marks'
    readings: (start, end) of each segment in order."""
    in_flight = {"inflight": CPU_IN_FLIGHT} if CPU_IN_FLIGHT != 32 else {}
    with contextlib.ExitStack() as stack:
        processes = open_held_programs(
            service, stack, programs,
            lambda program, run_id: (page_query(program, task, marks=calls, segments=segments, run=run_id,
                                                **in_flight), ()))
        for segment in range(segments):
            for program in programs if segment % 2 == 0 else programs[::-1]:
                run_id, process = processes[program]
                service.release_mark(run_id)
                service.wait_mark(run_id, segment + 2, process)
        return end_held_runs(service, processes, lambda run: list(zip(run["starts"], run["ends"][1:])))


def open_held_programs(service, stack, programs, start, whole_tree=False):
    """Starts every program on its page, each with fresh data folders and a
    run record of its own, ended with `stack`; `start(program, run_id)`
    gives its page's query and extra arguments. Returns, by program, its
    run's id and process once each one has warmed up and is held at its
    first mark."""
    processes = {}
    for index, program in enumerate(programs):
        home = stack.enter_context(tempfile.TemporaryDirectory(prefix="desk-bench-"))
        run_id = f"{index}-{time.monotonic_ns()}"
        service.runs[run_id] = {"pid": None, "key_file": None, "starts": [], "ends": [], "released": 0,
                                "turn_ms": []}
        query, extra = start(program, run_id)
        process, key_file = start_program(service, program, query, home, extra)
        stack.callback(stop, process, whole_tree)
        service.runs[run_id].update(pid=process.pid, key_file=key_file)
        processes[program] = (run_id, process)
    for program, (run_id, process) in processes.items():
        service.wait_mark(run_id, 1, process)
    return processes


def end_held_runs(service, processes, read):
    """Lets every held program's page report and end; returns, by program,
    what `read` takes from its run's record."""
    result = {}
    for program, (run_id, _) in processes.items():
        run = service.runs.pop(run_id)
        result[program] = read(run)
        with service.changed:
            run["released"] = len(run["ends"])
            service.changed.notify_all()
    return result


def run_large_turns(service, programs, label, kind):
    """The largeturns task's measurement: every program open at once, each
    warmed up on one size and kind and held, then taking turns of
    TURN_BODIES[label] bodies (in the order given, rotated by one place each
    turn), so that the floor's transfer and the shell's channel are
    timed in the same stretches of the machine's time, a fraction of a
    second apart, not a minute. Returns, by program, each turn's seconds as
    the page timed it and the tree's CPU readings at its start and end."""
    size, bodies = TURN_SIZES[label], TURN_BODIES[label]
    def start(program, run_id):
        query = (f"task=largeturns&size={size}&kind={kind}&marks={bodies}&segments={TURN_SEGMENTS}"
                 f"&path={TURN_PATH}&run={run_id}" + (f"&warm={TURN_WARMUP}" if TURN_WARMUP else ""))
        return query, () if base_program(program) == "floor" else ("--bench-commands",)

    with contextlib.ExitStack() as stack:
        processes = open_held_programs(service, stack, programs, start, whole_tree=True)
        for turn in range(TURN_SEGMENTS):
            # The order rotates by one each turn: every program takes each
            # place equally often and none ever has two turns in a row (the
            # second of two runs on the caches and the cores' state its
            # first left, which a copy of the shell's own binary read as 6 %
            # faster).
            shift = turn % len(programs)
            for program in programs[shift:] + programs[:shift]:
                run_id, process = processes[program]
                service.release_mark(run_id)
                service.wait_mark(run_id, turn + 2, process)
        return end_held_runs(service, processes,
                             lambda run: (run["turn_ms"], list(zip(run["starts"], run["ends"][1:]))))


def run_page(service, program, query, settle=1.0, extra=(), sample_rss=False, sample_cpu=False, hold=0.0,
             whole_tree=False):
    """Starts the program on the page with fresh data folders; returns the
    seconds from exec to the page's report, the report and the peak RSS (0
    unless sample_rss: a walk of /proc every 20 ms takes a share of the CPU
    that the timed tasks should have to themselves). With sample_cpu the
    report gains "cpu_ms", the process tree's CPU time by role when the
    report arrived, and "cpu_exact_ms", the same from each process's CPU
    clock. whole_tree: see stop()."""
    with tempfile.TemporaryDirectory(prefix="desk-bench-") as home:
        since = len(service.reports)
        started = time.monotonic()
        process, service.key_file = start_program(service, program, query, home, extra)
        peak = 0
        try:
            done = threading.Event()
            result = {}

            def wait():
                try:
                    result["report"] = service.wait_report(since)
                except TimeoutError as error:
                    result["error"] = error
                done.set()

            threading.Thread(target=wait, daemon=True).start()
            while not done.wait(0.02 if sample_rss else 0.2):
                if sample_rss:
                    peak = max(peak, tree_rss_kib(process.pid))
                if process.poll() is not None:
                    raise RuntimeError(f"{program} exited with {process.returncode}: "
                                       f"{process.stderr.read().decode(errors='replace')[-2000:]}")
            if "error" in result:
                raise RuntimeError(f"{program} on {query}: {result['error']}")
            arrived, report = result["report"]
            if sample_cpu:
                report["cpu_ms"] = tree_cpu_ms(process.pid)
                exact = tree_cpu_exact(process.pid)["ns"]
                report["cpu_exact_ms"] = {}
                for (_, role), ns in exact.items():
                    report["cpu_exact_ms"][role] = report["cpu_exact_ms"].get(role, 0) + ns / 1e6
            if hold:
                cpu_before, switches_before = tree_cpu_ms(process.pid), tree_context_switches(process.pid)
                time.sleep(hold)
                if process.poll() is not None:
                    raise RuntimeError(f"{program} exited with {process.returncode} while idle")
                cpu_after, switches_after = tree_cpu_ms(process.pid), tree_context_switches(process.pid)
                idle = {role: cpu_after.get(role, 0) - cpu_before.get(role, 0) for role in set(cpu_before) | set(cpu_after)}
                idle["total"] = sum(idle.values())
                report["idle"] = {"cpu_ms": idle, "context_switches": switches_after - switches_before}
            settle_until = time.monotonic() + settle
            while sample_rss and time.monotonic() < settle_until:
                peak = max(peak, tree_rss_kib(process.pid))
                time.sleep(0.02)
            if sample_rss:
                report["settled_memory_kib"] = tree_memory_kib(process.pid)
                if STARTUP_PROCESSES:
                    report["settled_by_role_kib"] = tree_memory_by_role_kib(process.pid)
            if "error" in report:
                raise RuntimeError(f"{program} page: {report['error']}")
            return arrived - started, report, peak
        finally:
            stop(process, whole_tree)


def emit(name, value, unit=""):
    print(f"{name}: {value:.3f}{unit}", flush=True)


def main():
    if not FLOOR:
        sys.exit("DESK_ENGINE_FLOOR is not set")
    service = Service()
    programs = ["floor"] + (["shell"] if SHELL else []) + (["compare"] if SHELL and COMPARE else [])
    sandboxed = ["floor_sandboxed", "protocol_sandboxed"] if SANDBOXED else []
    reading = ["protocol_reading"] if READING else []
    if not SHELL:
        print("# DESK_E2E_SHELL not set: the shell's figures are skipped", flush=True)
    rounds = {program: {} for program in programs + ["protocol", "handspoken"] + PROBES + sandboxed + reading
              + FLOOR_VARIANTS}  # figure -> values, one per round

    segments = {}  # the cpu task's segments, per (program, figure)

    def record(program, name, value):
        rounds[program].setdefault(name, []).append(value)

    # Start-up and memory.
    # The floor's programs of the tasks without the protocol (start-up, idle,
    # large): the floor, and with DESK_BENCH_SANDBOXED_FLOOR=1 the sandboxed one.
    floors = programs[:1] + sandboxed[:1]
    own_order = floors + programs[1:]

    def alternating(order, round_index):
        """The order as given in even rounds and reversed in odd ones, so no
        program always runs first or always follows the same one."""
        return order if round_index % 2 == 0 else order[::-1]

    # One start of each program first, not counted: the first start of a
    # run reads the engine's libraries, its data and the fonts into the page
    # cache, and took 20 to 90 ms more than the next ones, always the
    # floor's. Then the order is reversed every second round, so no
    # program always follows the same one.
    for program in own_order if "startup" in TASKS and STARTUP_WARMUP else []:
        run_page(service, program, "task=idle", settle=0, whole_tree=True)
    for round_index in range(ROUNDS if "startup" in TASKS else 0):
        for program in alternating(own_order, round_index):
            seconds, report, peak = run_page(service, program, "task=idle", sample_rss=STARTUP_MEMORY,
                                             sample_cpu=True, whole_tree=True)
            record(program, "startup_ms", seconds * 1000)
            # CPU time from exec to the report, by process ("other" is the
            # sandbox's bwrap processes and its bus proxy), from each
            # process's CPU clock; startup_cputicks_ is the same in 10 ms ticks.
            cpu = report["cpu_exact_ms"]
            cpu.pop("webmain", None)
            for role in ("ui", "web", "network", "other"):
                record(program, f"startup_cpu_{role}_ms", cpu.get(role, 0.0))
                record(program, f"startup_cputicks_{role}_ms", report["cpu_ms"].get(role, 0.0))
            record(program, "startup_cpu_total_ms", sum(cpu.values()))
            record(program, "startup_cputicks_total_ms", sum(report["cpu_ms"].values()))
            if STARTUP_MEMORY:
                record(program, "peak_rss_mib", peak / 1024)
                # The same tree once settled (a second after the report), by RSS and by PSS.
                record(program, "settled_rss_mib", report["settled_memory_kib"]["Rss"] / 1024)
                record(program, "settled_pss_mib", report["settled_memory_kib"]["Pss"] / 1024)
            for role, memory in report.get("settled_by_role_kib", {}).items():
                rss, anonymous = memory["Rss"] / 1024, memory["Anonymous"] / 1024
                record(program, f"settled_{role}_rss_mib", rss)
                record(program, f"settled_{role}_rss_anon_mib", anonymous)
                record(program, f"settled_{role}_rss_file_mib", rss - anonymous)
                record(program, f"settled_{role}_pss_mib", memory["Pss"] / 1024)
                for part in ("Anon", "File", "Shmem"):
                    record(program, f"settled_{role}_pss_{part.lower()}_mib", memory[f"Pss_{part}"] / 1024)
            print(f"# startup round {len(rounds[program]['startup_ms'])} {program}: {seconds * 1000:.1f} ms, "
                  f"peak {peak / 1024:.1f} MiB, cpu " + " ".join(f"{role} {cpu.get(role, 0.0):.1f}" for role in
                                                                ("ui", "web", "network", "other")), flush=True)

    # Opt-in: the UI process's instructions from exec to its first load,
    # under callgrind (see ui_instructions_to_load), after one ordinary
    # start of each program so the display's visuals are chosen already.
    if "startupinstr" in TASKS:
        for program in own_order:
            run_page(service, program, "task=idle", settle=0, whole_tree=True)
    for _ in range(ROUNDS if "startupinstr" in TASKS else 0):
        for program in own_order:
            record(program, "startup_ui_minstr_to_load", ui_instructions_to_load(service, program) / 1e6)

    # A quiet page left open: what the process tree costs while nothing
    # happens (CPU ms and context switches per second; lower is better).
    for _ in range(ROUNDS if "idle" in TASKS else 0):
        for program in own_order:
            _, report, _ = run_page(service, program, "task=idle", settle=0, hold=IDLE_SECONDS)
            idle = report["idle"]
            for role in ("ui", "web", "network", "total"):
                record(program, f"idle_cpu_{role}_ms_per_s", idle["cpu_ms"].get(role, 0.0) / IDLE_SECONDS)
            record(program, "idle_context_switches_per_s", idle["context_switches"] / IDLE_SECONDS)

    # Round trips: the shell's calls are refused by the tables; for the
    # message transport a policy blocks the shell's scheme so the bridge falls back.
    for task in [task for task in ["scheme", "message"] if task in TASKS]:
        for _ in range(ROUNDS):
            for program in round_trip_programs(programs):
                query = page_query(program, task)
                _, report, _ = run_page(service, program, query, settle=0)
                for key in ["sequential_calls_per_s", "in_flight_32_calls_per_s"]:
                    record(program, f"invoke_{task}_{key}", report[key])

    # CPU per call, 32 in flight, by process, read exactly between marks
    # the page sets after its warm-up, so start-up stays out of it. The
    # programs of a round run side by side, taking turns in segments of
    # CPU_CALLS calls (see run_side_by_side); a program's figure is the
    # median of its CPU_SEGMENTS segments, which leaves out the engine's
    # bursts (a segment at two or three times the others, all of it in
    # the UI process's IPC receive thread, in every program alike) and
    # prints their rate; cpumean_ is the plain mean with them. The ratios
    # are taken per round (see emit_ratio).
    for round_index in range(ROUNDS if "cpu" in TASKS else 0):
        for task in CPU_TRANSPORTS:
            order = alternating(round_trip_programs(programs), round_index)
            name = f"{task}_in_flight_{CPU_IN_FLIGHT}"
            for program, marks in run_side_by_side(service, order, task, CPU_CALLS, CPU_SEGMENTS).items():
                per_segment = []
                for first, last in marks:
                    per_call = cpu_per_call(first, last, "ns", 1e-3, CPU_CALLS)
                    per_call["seconds"] = last["time"] - first["time"]
                    per_call["steal_pct"] = 100 * (last["steal"] - first["steal"]) / CLOCK_TICKS / (
                        per_call["seconds"] * len(os.sched_getaffinity(0)))
                    per_call["system"] = cpu_per_call(first, last, "system_ms", 1e3, CPU_CALLS)["total"]
                    per_call["faults"] = cpu_per_call(first, last, "faults", 1, CPU_CALLS)["total"]
                    per_call["threads_started"] = len(last["cpu"]["tids"] - first["cpu"]["tids"])
                    per_call["threads_ended"] = len(first["cpu"]["tids"] - last["cpu"]["tids"])
                    per_call["processes_changed"] = len(first["cpu"]["pids"] ^ last["cpu"]["pids"])
                    if DEBUG_THREADS:
                        used = {key: (value - first["cpu"]["threads"].get(key, 0)) / 1e3 / CPU_CALLS
                                for key, value in last["cpu"]["threads"].items()}
                        for key in sorted(used, key=used.get, reverse=True)[:4]:
                            per_call[f"thread {key[0]}/{key[2]}"] = used[key]
                    if WAKEUPS:
                        per_call.update({f"wakeups {key}": value
                                         for key, value in wakeups_per_call(first, last, CPU_CALLS).items()})
                    per_segment.append(per_call)
                segments.setdefault((program, name), []).extend(per_segment)
                ticks = [cpu_per_call(first, last, "ticks_ms", 1e3, CPU_CALLS) for first, last in marks]
                for role in ("ui", "web", "webmain", "total"):
                    values = [segment.get(role, 0.0) for segment in per_segment]
                    record(program, f"cpu_{name}_{role}_us_per_call", statistics.median(values))
                    record(program, f"cpumean_{name}_{role}_us_per_call", statistics.mean(values))
                    if role != "webmain":
                        record(program, f"cputicks_{name}_{role}_us_per_call",
                               statistics.mean(tick.get(role, 0.0) for tick in ticks))
                kinds = sorted({key for segment in per_segment for key in segment if key.startswith("wakeups ")})
                for key in kinds:
                    record(program, f"wakeups_{name}_{key[len('wakeups '):]}_per_call",
                           statistics.median(segment.get(key, 0.0) for segment in per_segment))

    # The former reading of the cpu task, kept for comparison: the tick-
    # counted CPU time of the whole tree at the report of two runs that
    # differ only in the number of timed calls (4,000 and 24,000), so
    # start-up and warm-up cancel out as far as they are the same in both.
    for _ in range(ROUNDS if "cpuruns" in TASKS else 0):
        for task in CPU_TRANSPORTS:
            for program in round_trip_programs(programs):
                used = []
                for calls in TWO_RUNS_CALLS:
                    query = page_query(program, task, sequential=1, parallel=calls)
                    used.append(run_page(service, program, query, settle=0, sample_cpu=True)[1]["cpu_ms"])
                per_call = {role: (used[1].get(role, 0) - used[0].get(role, 0)) * 1000 / (TWO_RUNS_CALLS[1] - TWO_RUNS_CALLS[0])
                            for role in set(used[0]) | set(used[1])}
                # The network process has no part in a round trip; it counts
                # in the total only.
                per_call["total"] = sum(per_call.values())
                for role in ("ui", "web", "total"):
                    record(program, f"cpuruns_{task}_in_flight_32_{role}_us_per_call", per_call.get(role, 0.0))

    # The page's own share of starting a call, message transport: the bridge's
    # invoke against the floor's bare post (lower is better).
    for _ in range(ROUNDS if "page" in TASKS else 0):
        for program in round_trip_programs(programs):
            query = page_query(program, "page")
            _, report, _ = run_page(service, program, query, settle=0)
            record(program, "page_start_call_us", report["start_call_us"])

    # The page's steps of one call, each timed alone (the shell and the
    # compared build).
    for _ in range(ROUNDS if "steps" in TASKS and SHELL else 0):
        for program in programs[1:]:
            _, report, _ = run_page(service, program, "task=steps", settle=0)
            for key, value in report.items():
                if key.startswith("step_"):
                    record(program, key, value)

    # Large bodies: the floor's bare scheme response against the shell's
    # channel (queue and fetch) and its direct reply, same sizes and kinds.
    # As for the start-up, the order is reversed every second round and each
    # program's whole tree has exited before the next one starts, so no
    # program always runs first, or beside the one before it ending; each
    # figure is also set against its baseline's in the same round
    # (_paired_ratio).
    for round_index in range(LARGE_ROUNDS if "large" in TASKS else 0):
        for program in alternating(own_order, round_index):
            extra = ("--bench-commands",) if program not in floors else ()
            query = f"task=large&rounds8={LARGE_ROUNDS_8KIB}&rounds1={LARGE_ROUNDS_1MIB}&rounds16={LARGE_ROUNDS_16MIB}"
            _, report, _ = run_page(service, program, query, settle=0, extra=extra, whole_tree=True)
            for key, value in report.items():
                if key.startswith("large_"):
                    record(program, key, value)

    # Large bodies side by side (largeturns, not in the default set): the
    # floor's programs and the shell's open at once, taking turns (see
    # run_large_turns); a program's figure in a round is the median of its
    # turns, MiB/s as the page timed them and the tree's CPU per body (µs,
    # lower is better) by process, and the ratios are paired by round.
    for round_index in range(LARGE_ROUNDS if "largeturns" in TASKS else 0):
        for label, kind in TURNS:
            size, bodies = TURN_SIZES[label], TURN_BODIES[label]
            for program, (turn_ms, marks) in run_large_turns(service, alternating(own_order, round_index), label,
                                                             kind).items():
                print(f"# turns engine.{program}.turns_{label}_{kind} ms per turn of {bodies}, round {round_index + 1}: "
                      + " ".join(f"{ms:.0f}" for ms in turn_ms), flush=True)
                record(program, f"turns_{label}_{kind}_mib_per_s",
                       statistics.median(bodies * size / (1 << 20) / (ms / 1000) for ms in turn_ms))
                per_turn = [cpu_per_call(first, last, "ns", 1e-3, bodies) for first, last in marks]
                for role in ("ui", "web", "total"):
                    record(program, f"turns_{label}_{kind}_cpu_{role}_us_per_body",
                           statistics.median(turn.get(role, 0.0) for turn in per_turn))

    # The large bodies' and the CPU per call's rounds one by one, so their
    # spread shows beside the median.
    for program, named in rounds.items():
        for name, values in named.items():
            if name.startswith(("large_", "turns_", "cpu_", "cpumean_", "cputicks_", "cpuruns_")):
                print(f"# rounds engine.{program}.{name}: " + " ".join(f"{value:.1f}" for value in values), flush=True)
    for (program, name), per_run in segments.items():
        for role in ("ui", "web", "total"):
            print(f"# segments engine.{program}.cpu_{name}_{role}_us_per_call: "
                  + " | ".join(" ".join(f"{segment.get(role, 0.0):.1f}" for segment in per_run[i:i + CPU_SEGMENTS])
                               for i in range(0, len(per_run), CPU_SEGMENTS)), flush=True)
        # The bursts: a segment far above its round's median, with where its
        # time went.
        bursts = 0
        for index, segment in enumerate(per_run):
            typical = statistics.median(other["total"] for other in per_run[index - index % CPU_SEGMENTS:][:CPU_SEGMENTS])
            if segment["total"] > 1.3 * typical:
                bursts += 1
                print(f"# burst engine.{program}.cpu_{name}: round {index // CPU_SEGMENTS + 1} segment "
                      f"{index % CPU_SEGMENTS + 1}: " + ", ".join(f"{key} {value:.2f}" for key, value in sorted(segment.items()))
                      + f" (round's median total {typical:.1f})", flush=True)
        print(f"# marked segments engine.{program}.cpu_{name}: {len(per_run)}, bursts {bursts}, "
              f"{statistics.mean(segment['seconds'] for segment in per_run):.2f} s each, "
              f"steal {max(segment['steal_pct'] for segment in per_run):.1f} % at most, threads started "
              f"{sum(segment['threads_started'] for segment in per_run)}, ended "
              f"{sum(segment['threads_ended'] for segment in per_run)}, processes changed "
              f"{sum(segment['processes_changed'] for segment in per_run)}", flush=True)
    figures = {program: {name: statistics.median(values) for name, values in named.items()}
               for program, named in rounds.items()}

    def emit_ratio(label, program, base, name, base_name=None):
        """One figure of a program against a baseline's. The cpu task's
        figures (cpu_, cputicks_) are set against the baseline run next to
        them in the same round, and the median of those per-round ratios is
        the ratio, with the rounds and their spread printed beside: the
        machine's speed moves between rounds by more than the shell's share,
        and two programs run back to back see the same machine."""
        base_name = base_name or name
        if not figures[base].get(base_name):  # a baseline of 0 (a process idle on both sides) has no ratio
            return
        values, bases = rounds[program][name], rounds[base].get(base_name, [])
        if name.startswith(("cpu_", "cpumean_", "cputicks_")) and len(values) == len(bases) and all(bases):
            per_round = [value / base_value for value, base_value in zip(values, bases)]
            emit(f"engine.{label}.{name}_ratio", statistics.median(per_round))
            print(f"# rounds engine.{label}.{name}_ratio: " + " ".join(f"{ratio:.3f}" for ratio in per_round)
                  + f" (min {min(per_round):.3f}, max {max(per_round):.3f})", flush=True)
            return
        emit(f"engine.{label}.{name}_ratio", figures[program][name] / figures[base][base_name])
        if name.startswith(("startup_", "large_", "turns_")) and len(values) == len(bases) and all(bases):
            # Each start against the baseline's in the same round: the
            # median of those is printed beside the ratio of the medians.
            per_round = [value / base_value for value, base_value in zip(values, bases)]
            emit(f"engine.{label}.{name}_paired_ratio", statistics.median(per_round))
            print(f"# rounds engine.{label}.{name}_ratio: " + " ".join(f"{ratio:.3f}" for ratio in per_round)
                  + f" (min {min(per_round):.3f}, max {max(per_round):.3f})", flush=True)

    shown = programs[:1] + [p for p in ["protocol", "handspoken"] + PROBES + sandboxed + reading + FLOOR_VARIANTS
                            if figures[p]]
    shown += programs[1:]
    for program in shown:
        for name, value in figures[program].items():
            emit(f"engine.{program}.{name}", value)
    for program in shown[1:]:
        for name in figures[program]:
            floor_name = name
            if name.startswith("large_"):  # large_<path>_<size>_<kind>_... against large_scheme_<size>_<kind>_...
                floor_name = "large_scheme_" + name.split("_", 2)[2]
            emit_ratio(f"{program}_vs_floor", program, "floor", name, floor_name)
    # The shell's own share: its round trips against the same protocol spoken
    # by the floor, and against it spoken inside the shell (the page scripts'
    # share).
    for program in PROBES + programs[1:]:
        for name in figures[program]:
            emit_ratio(f"{program}_vs_handspoken", program, "handspoken", name)
    if figures["handspoken"]:
        for name in figures["handspoken"]:
            emit_ratio("handspoken_vs_protocol", "handspoken", "protocol", name)
    for program in programs[1:]:
        for name in figures[program]:
            emit_ratio(f"{program}_vs_protocol", program, "protocol", name)
    # The same ratios against the sandboxed floor and protocol: what is left
    # of the shell's distance once the floor pays for the sandbox too.
    if sandboxed:
        for program in programs[1:]:
            for name in figures[program]:
                floor_name = "large_scheme_" + name.split("_", 2)[2] if name.startswith("large_") else name
                emit_ratio(f"{program}_vs_floor_sandboxed", program, "floor_sandboxed", name, floor_name)
        for program in ["handspoken"] + programs[1:]:
            for name in figures[program]:
                emit_ratio(f"{program}_vs_protocol_sandboxed", program, "protocol_sandboxed", name)
        for name in figures["protocol_sandboxed"]:
            emit_ratio("protocol_sandboxed_vs_protocol", "protocol_sandboxed", "protocol", name)
    # The same against the protocol whose handlers read each call as a host
    # must: what is left of the shell's distance once the floor pays for that.
    if reading:
        for program in ["handspoken"] + programs[1:]:
            for name in figures[program]:
                emit_ratio(f"{program}_vs_protocol_reading", program, "protocol_reading", name)
        for name in figures["protocol_reading"]:
            emit_ratio("protocol_reading_vs_protocol", "protocol_reading", "protocol", name)
    # The protocol with its answers delayed or with the shell's engine set-up,
    # against the plain protocol, and the shell and handspoken against each.
    for variant in FLOOR_VARIANTS:
        for name in figures[variant]:
            emit_ratio(f"{variant}_vs_protocol", variant, "protocol", name)
        for program in ["handspoken"] + programs[1:]:
            for name in figures[program]:
                if name in figures[variant]:
                    emit_ratio(f"{program}_vs_{variant}", program, variant, name)
    # The compared build against this one, for a before-and-after.
    if "compare" in programs:
        for name in figures["compare"]:
            emit_ratio("compare_vs_shell", "compare", "shell", name)


if __name__ == "__main__":
    main()
