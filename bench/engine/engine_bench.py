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
cpumarks, not in the default set, measures the cpu task's figures between two
marks inside one run: DESK_BENCH_MARKED_CALLS calls, default 20,000, and adds
webmain, the web process's main thread alone).
The cpu task prints CPU time per call of the round trips with 32 in flight,
by process (ui, web, and the whole process tree as total; microseconds,
lower is better): what each side of a call costs, where calls per second
also count waiting; DESK_BENCH_CPU_TRANSPORTS (scheme,message) picks the
transports it measures.
The steps task times the page's steps of one call, each alone in a loop in
the shell's page (step_<name>_us; see steps() in bench_page.html).
The startup task prints the seconds from exec to the page's report, the
CPU time of each process of the tree until then (startup_cpu_<role>_ms:
ui, web, network, and other for the sandbox's processes), the
peak RSS of the process tree (sampled every 20 ms until a second after the
report) and, read once at that second, the tree's RSS and PSS (settled_*:
PSS shares each shared page among the processes that map it).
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
DESK_BENCH_PROBES (comma-separated, e.g. encoder,reply,route; `+` joins two
in one program) adds to the round-trip and cpu tasks one program per probe:
`handspoken` with that step of the page bridge's own put back in (see the
probes in bench_page.html), printed as probe_<name> and against handspoken.
"""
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
# Timed calls of the two runs whose CPU time is set against each other.
CPU_CALLS = (4000, 24000)
MARKED_CALLS = int(os.environ.get("DESK_BENCH_MARKED_CALLS", "20000"))
CPU_TRANSPORTS = os.environ.get("DESK_BENCH_CPU_TRANSPORTS", "scheme,message").split(",")
SANDBOXED = os.environ.get("DESK_BENCH_SANDBOXED_FLOOR", "0") == "1"
PROBES = [f"probe_{name}" for name in os.environ.get("DESK_BENCH_PROBES", "").split(",") if name]
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
TIMEOUT = 120
IDENTIFIER = "com.vorlena.desktop"


class Service:
    def __init__(self):
        self.reports = []
        self.changed = threading.Condition()
        self.key_file = None  # the running shell's --key-file, served at /key
        self.pid = None  # the running program, whose tree's CPU a /mark reads
        self.marks = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path.startswith("/key"):
                    body = Path(service.key_file).read_bytes() if service.key_file else b""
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
                if self.path.startswith("/mark"):
                    service.marks.append(tree_cpu_ms(service.pid, main_thread=True))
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
    fields of /proc/<pid>/stat after the name)."""
    children, stats = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
            fields = text.rsplit(")", 1)[1].split()
            ppid = int(fields[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
        stats[int(entry)] = (text.split("(", 1)[1].rsplit(")", 1)[0], fields)
    tree, todo = {}, [root]
    while todo:
        pid = todo.pop()
        todo.extend(children.get(pid, []))
        if pid in stats:
            tree[pid] = stats[pid]
    return tree


def tree_rss_kib(root):
    """Sum of VmRSS over the process and all its descendants."""
    total = 0
    for pid in process_tree(root):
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
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    name, _, rest = line.partition(":")
                    if name in total:
                        total[name] += int(rest.split()[0])
        except (OSError, IndexError, ValueError):
            pass
    return total


def tree_cpu_ms(root, main_thread=False):
    """CPU time (user and system) of the process and its descendants, in ms,
    by role: the program's own process ("ui") and each engine helper by its
    command name ("web" for WebKitWebProcess, "network" for
    WebKitNetworkProcess)."""
    roles = {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}
    total = {}
    for pid, (name, fields) in process_tree(root).items():
        role = "ui" if pid == root else roles.get(name, "other")
        total[role] = total.get(role, 0) + (int(fields[11]) + int(fields[12])) * 1000 / CLOCK_TICKS
        if role == "web" and main_thread:
            # The web process's main thread alone, where the page's scripts
            # run (without the compiler and collector threads beside it).
            try:
                with open(f"/proc/{pid}/task/{pid}/stat") as f:
                    thread = f.read().rsplit(")", 1)[1].split()
                total["webmain"] = total.get("webmain", 0) + (int(thread[11]) + int(thread[12])) * 1000 / CLOCK_TICKS
            except OSError:
                pass
    return total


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
    """The program without its sandbox: floor_sandboxed is the floor and
    protocol_sandboxed the protocol, run with the web-process sandbox on."""
    return program.removesuffix("_sandboxed")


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
# time each with the web-process sandbox on, right after the unsandboxed ones.
def round_trip_programs(programs):
    floors = [programs[0]] + (["floor_sandboxed"] if SANDBOXED else []) + ["protocol"]
    floors += ["protocol_sandboxed"] if SANDBOXED else []
    return floors + (["handspoken"] + PROBES if SHELL else []) + programs[1:]


def run_page(service, program, query, settle=1.0, extra=(), sample_rss=False, sample_cpu=False, hold=0.0):
    """Starts the program on the page with fresh data folders; returns the
    seconds from exec to the page's report, the report and the peak RSS (0
    unless sample_rss: a walk of /proc every 20 ms takes a share of the CPU
    that the timed tasks should have to themselves). With sample_cpu the
    report gains "cpu_ms", the process tree's CPU time by role when the
    report arrived."""
    with tempfile.TemporaryDirectory(prefix="desk-bench-") as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
                   XDG_CONFIG_HOME=f"{home}/config", DBUS_SESSION_BUS_ADDRESS="disabled:")
        if program.endswith("_sandboxed"):
            env["DESK_FLOOR_SANDBOX"] = "1"
        page_program = base_program(program)
        page_program = page_program if page_program in ("floor", "protocol", "handspoken") else "shell"
        if program.startswith("probe_"):
            page_program = "handspoken&probe=" + program[len("probe_"):].replace("+", ",")
        url = f"http://127.0.0.1:{service.port}/bench?program={page_program}&{query}"
        if page_program.startswith("handspoken"):
            service.key_file = f"{home}/key"
            extra = (*extra, "--key-file", service.key_file)
        since = len(service.reports)
        started = time.monotonic()
        process = subprocess.Popen(command(program, url, extra), env=env, start_new_session=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        service.pid, service.marks = process.pid, []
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
            if len(service.marks) == 2:
                report["marked_cpu_ms"] = {role: service.marks[1].get(role, 0) - service.marks[0].get(role, 0)
                                           for role in set(service.marks[0]) | set(service.marks[1])}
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
            if "error" in report:
                raise RuntimeError(f"{program} page: {report['error']}")
            return arrived - started, report, peak
        finally:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


def emit(name, value, unit=""):
    print(f"{name}: {value:.3f}{unit}", flush=True)


def main():
    if not FLOOR:
        sys.exit("DESK_ENGINE_FLOOR is not set")
    service = Service()
    programs = ["floor"] + (["shell"] if SHELL else []) + (["compare"] if SHELL and COMPARE else [])
    sandboxed = ["floor_sandboxed", "protocol_sandboxed"] if SANDBOXED else []
    if not SHELL:
        print("# DESK_E2E_SHELL not set: the shell's figures are skipped", flush=True)
    rounds = {program: {} for program in programs + ["protocol", "handspoken"] + PROBES + sandboxed}  # figure -> values, one per round

    def record(program, name, value):
        rounds[program].setdefault(name, []).append(value)

    # Start-up and memory.
    # The floor's programs of the tasks without the protocol (start-up, idle,
    # large): the floor, and with DESK_BENCH_SANDBOXED_FLOOR=1 the sandboxed one.
    floors = programs[:1] + sandboxed[:1]
    for _ in range(ROUNDS if "startup" in TASKS else 0):
        for program in floors + programs[1:]:
            seconds, report, peak = run_page(service, program, "task=idle", sample_rss=True, sample_cpu=True)
            record(program, "startup_ms", seconds * 1000)
            # CPU time from exec to the report, by process ("other" is the
            # sandbox's bwrap processes and its bus proxy; 10 ms ticks).
            cpu = report["cpu_ms"]
            for role in ("ui", "web", "network", "other"):
                record(program, f"startup_cpu_{role}_ms", cpu.get(role, 0.0))
            record(program, "startup_cpu_total_ms", sum(cpu.values()))
            record(program, "peak_rss_mib", peak / 1024)
            # The same tree once settled (a second after the report), by RSS and by PSS.
            record(program, "settled_rss_mib", report["settled_memory_kib"]["Rss"] / 1024)
            record(program, "settled_pss_mib", report["settled_memory_kib"]["Pss"] / 1024)

    # A quiet page left open: what the process tree costs while nothing
    # happens (CPU ms and context switches per second; lower is better).
    for _ in range(ROUNDS if "idle" in TASKS else 0):
        for program in floors + programs[1:]:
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

    # CPU per call, 32 in flight, by process: two runs that differ only in
    # the number of timed calls, so start-up and warm-up cancel out.
    for _ in range(ROUNDS if "cpu" in TASKS else 0):
        for task in CPU_TRANSPORTS:
            for program in round_trip_programs(programs):
                used = []
                for calls in CPU_CALLS:
                    query = page_query(program, task, sequential=1, parallel=calls)
                    used.append(run_page(service, program, query, settle=0, sample_cpu=True)[1]["cpu_ms"])
                per_call = {role: (used[1].get(role, 0) - used[0].get(role, 0)) * 1000 / (CPU_CALLS[1] - CPU_CALLS[0])
                            for role in set(used[0]) | set(used[1])}
                # The network process has no part in a round trip; it counts
                # in the total only.
                per_call["total"] = sum(per_call.values())
                for role in ("ui", "web", "total"):
                    record(program, f"cpu_{task}_in_flight_32_{role}_us_per_call", per_call.get(role, 0.0))

    # CPU per call as above, but read inside one run between two marks the
    # page sets after its warm-up (MARKED_CALLS calls apart), so the
    # start-up's CPU, which varies from run to run, stays out of it.
    for _ in range(ROUNDS if "cpumarks" in TASKS else 0):
        for task in CPU_TRANSPORTS:
            for program in round_trip_programs(programs):
                query = page_query(program, task, marks=MARKED_CALLS)
                used = run_page(service, program, query, settle=0)[1]["marked_cpu_ms"]
                per_call = {role: value * 1000 / MARKED_CALLS for role, value in used.items()}
                per_call["total"] = sum(value for role, value in per_call.items() if role != "webmain")
                for role in ("ui", "web", "webmain", "total"):
                    record(program, f"cpumarks_{task}_in_flight_32_{role}_us_per_call", per_call.get(role, 0.0))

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
    for _ in range(LARGE_ROUNDS if "large" in TASKS else 0):
        for program in floors + programs[1:]:
            extra = ("--bench-commands",) if program not in floors else ()
            query = f"task=large&rounds8={LARGE_ROUNDS_8KIB}&rounds1={LARGE_ROUNDS_1MIB}&rounds16={LARGE_ROUNDS_16MIB}"
            _, report, _ = run_page(service, program, query, settle=0, extra=extra)
            for key, value in report.items():
                if key.startswith("large_"):
                    record(program, key, value)

    # The large bodies' rounds one by one, so their spread shows beside the median.
    for program, named in rounds.items():
        for name, values in named.items():
            if name.startswith("large_"):
                print(f"# rounds engine.{program}.{name}: " + " ".join(f"{value:.1f}" for value in values), flush=True)
    figures = {program: {name: statistics.median(values) for name, values in named.items()}
               for program, named in rounds.items()}
    shown = programs[:1] + [p for p in ["protocol", "handspoken"] + PROBES + sandboxed if figures[p]] + programs[1:]
    for program in shown:
        for name, value in figures[program].items():
            emit(f"engine.{program}.{name}", value)
    for program in shown[1:]:
        for name, value in figures[program].items():
            floor_name = name
            if name.startswith("large_"):  # large_<path>_<size>_<kind>_... against large_scheme_<size>_<kind>_...
                floor_name = "large_scheme_" + name.split("_", 2)[2]
            if figures["floor"].get(floor_name):  # a baseline of 0 (a process idle on both sides) has no ratio
                emit(f"engine.{program}_vs_floor.{name}_ratio", value / figures["floor"][floor_name])
    # The shell's own share: its round trips against the same protocol spoken
    # by the floor, and against it spoken inside the shell (the page scripts'
    # share).
    for program in PROBES + programs[1:]:
        for name, value in figures[program].items():
            if figures["handspoken"].get(name):
                emit(f"engine.{program}_vs_handspoken.{name}_ratio", value / figures["handspoken"][name])
    if figures["handspoken"]:
        for name, value in figures["handspoken"].items():
            if figures["protocol"].get(name):
                emit(f"engine.handspoken_vs_protocol.{name}_ratio", value / figures["protocol"][name])
    for program in programs[1:]:
        for name, value in figures[program].items():
            if figures["protocol"].get(name):
                emit(f"engine.{program}_vs_protocol.{name}_ratio", value / figures["protocol"][name])
    # The same ratios against the sandboxed floor and protocol: what is left
    # of the shell's distance once the floor pays for the sandbox too.
    if sandboxed:
        for program in programs[1:]:
            for name, value in figures[program].items():
                floor_name = "large_scheme_" + name.split("_", 2)[2] if name.startswith("large_") else name
                if figures["floor_sandboxed"].get(floor_name):
                    emit(f"engine.{program}_vs_floor_sandboxed.{name}_ratio", value / figures["floor_sandboxed"][floor_name])
        for program in ["handspoken"] + programs[1:]:
            for name, value in figures[program].items():
                if figures["protocol_sandboxed"].get(name):
                    emit(f"engine.{program}_vs_protocol_sandboxed.{name}_ratio",
                         value / figures["protocol_sandboxed"][name])
        for name, value in figures["protocol_sandboxed"].items():
            if figures["protocol"].get(name):
                emit(f"engine.protocol_sandboxed_vs_protocol.{name}_ratio", value / figures["protocol"][name])


if __name__ == "__main__":
    main()
