#!/usr/bin/env python3
"""End-to-end tests: the real shell in a real GTK window with WebKitGTK.

Run inside a virtual display (ctest wraps this in `xvfb-run -a`). Each test
starts a loopback HTTP server as "the service", runs the test build of the
shell (or the program itself) against it with a private home folder, and
checks what the pages reported back and what the X server shows.

Environment: DESK_E2E_SHELL (test build of the shell), DESK_PROGRAM (the
program), DESK_E2E_X11 (X11 helper), DESK_SOURCE_DIR (the repository).
"""
import http.server
import json
import os
import re
import shutil
import signal
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

SHELL = os.environ.get("DESK_E2E_SHELL", "")
PROGRAM = os.environ.get("DESK_PROGRAM", "")
X11_TOOL = os.environ.get("DESK_E2E_X11", "")
SOURCE_DIR = Path(os.environ.get("DESK_SOURCE_DIR", Path(__file__).resolve().parents[2]))
PAGES = Path(__file__).resolve().parent / "pages"
IDENTIFIER = "com.vorlena.desktop"
TIMEOUT = 30  # seconds for anything the engine must do; every wait is bounded


class Service:
    """The loopback HTTP server the shell's window points at."""

    def __init__(self, port=0):
        self.reports = {}
        self.requests = []
        self.request_headers = []  # (path, {name: value}) of every GET
        self.cookies = []
        self.flags = {}
        self.extra_headers = {}  # page name -> [(name, value)]
        self.routes = {}  # path -> function(handler) that answers a GET itself
        self._changed = threading.Condition()
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _send(self, status, body=b"", content_type="text/plain", headers=()):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Cache-Control", "no-store")
                for name, value in headers:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = self.path.split("?")[0]
                with service._changed:
                    service.requests.append(self.path)
                    service.cookies.append((path, self.headers.get("Cookie", "")))
                    service.request_headers.append((path, dict(self.headers)))
                if path in service.routes:
                    return service.routes[path](self)
                if path == "/harness.js":
                    return self._send(200, (PAGES / "harness.js").read_bytes(), "text/javascript")
                if path == "/drop-check":
                    return self._send(200, service.flags.get("drop-check", "wait").encode())
                if path.startswith("/page/"):
                    name = path[len("/page/"):]
                    file = PAGES / name
                    if "/" in name or not file.is_file():
                        return self._send(404, b"not found")
                    headers = list(service.extra_headers.get(name, []))
                    if "csp=block-scheme" in self.path:
                        # Blocks the bridge's custom scheme: the page falls back to messages.
                        headers.append(("Content-Security-Policy", "connect-src 'self'"))
                    if name == "persist.html" and "step=write" in self.path:
                        headers.append(("Set-Cookie", "session=kept; Max-Age=86400; Path=/; HttpOnly"))
                    return self._send(200, file.read_bytes(), "text/html; charset=utf-8", headers)
                return self._send(404, b"not found")

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if self.path.startswith("/append/"):
                    with service._changed:
                        service.reports.setdefault(self.path[len("/append/"):], []).append(json.loads(body))
                        service._changed.notify_all()
                    return self._send(204)
                if self.path.startswith("/report/"):
                    with service._changed:
                        service.reports[self.path[len("/report/"):]] = json.loads(body)
                        service._changed.notify_all()
                    return self._send(204)
                return self._send(404)

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                # A page that reloads or goes away drops its report's connection.
                if not isinstance(sys.exc_info()[1], ConnectionError):
                    super().handle_error(request, client_address)

        self._server = Server(("127.0.0.1", port), Handler)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        self._others = []

    def listen_also(self, host):
        """Serves the same pages at another loopback address (a site of its
        own, which no test grant names); its port."""
        server = type(self._server)((host, 0), self._server.RequestHandlerClass)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self._others.append(server)
        return server.server_address[1]

    def url(self, page, host="127.0.0.1"):
        return f"http://{host}:{self.port}/page/{page}"

    def wait_report(self, name, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        with self._changed:
            while name not in self.reports:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no report '{name}' within {timeout}s; have {sorted(self.reports)}")
                self._changed.wait(left)
            return self.reports[name]

    def wait_event(self, name, accept=lambda payload: True, timeout=TIMEOUT):
        """The first page-visible event `name` whose payload `accept`s."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for event in self.reports.get("events", []):
                    if event.get("event") == name and accept(event.get("payload")):
                        return event
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = [e.get("event") for e in self.reports.get("events", [])]
                    raise AssertionError(f"no event {name} within {timeout}s; saw {seen}")
                self._changed.wait(left)

    def wait_appended(self, name, count, timeout=TIMEOUT):
        """The reports appended under `name` once there are at least `count`."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while len(self.reports.get(name, [])) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"{len(self.reports.get(name, []))} of {count} '{name}' reports within "
                                         f"{timeout}s: {self.reports.get(name)}")
                self._changed.wait(left)
            return list(self.reports[name])

    def appended(self, name):
        with self._changed:
            return list(self.reports.get(name, []))

    def events(self, name):
        with self._changed:
            return [e for e in self.reports.get("events", []) if e.get("event") == name]

    def close(self):
        for server in [self._server, *self._others]:
            server.shutdown()
            server.server_close()


def run(args, timeout=10, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kw)


def wait_until(condition, timeout=TIMEOUT, interval=0.1):
    """Asks `condition` until it holds or `timeout` passes; its last answer."""
    deadline = time.monotonic() + timeout
    while not (answer := condition()) and time.monotonic() < deadline:
        time.sleep(interval)
    return answer


def find_windows(name=None, pid=None, timeout=TIMEOUT):
    """Visible top-level windows with this exact title (or of this process)."""
    deadline = time.monotonic() + timeout
    while True:
        args = ["xdotool", "search", "--onlyvisible"]
        args += ["--pid", str(pid)] if pid else []
        args += ["--name", f"^{re.escape(name)}$"] if name else []
        found = run(args).stdout.split()
        if found or time.monotonic() > deadline:
            return [int(w) for w in found]
        time.sleep(0.2)


def geometry(window):
    info = run(["xwininfo", "-id", str(window)]).stdout
    width = int(re.search(r"Width: (\d+)", info).group(1))
    height = int(re.search(r"Height: (\d+)", info).group(1))
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    return x, y, width, height


def window_name(window):
    return run(["xdotool", "getwindowname", str(window)]).stdout.rstrip("\n")


NO_BUS_NOISE = re.compile(
    r"\n\*\* \((?:WebKitWebProcess|process):\d+\): WARNING \*\*: [\d:.]+: "
    r"(?:Can't connect to a11y bus: [^\n]*|Failed to connect to bus: Unknown or unsupported transport “disabled”[^\n]*)\n")


class Home:
    """A private home folder: data, cache and config of one test."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="desk-e2e-"))
        self.data = self.root / "data"
        self.cache = self.root / "cache"
        self.config = self.root / "config"

    def env(self):
        env = dict(os.environ)
        env.update({
            "HOME": str(self.root),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_RUNTIME_DIR": str(self.root / "runtime"),
            # No session or accessibility bus: nothing stray is started.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "NO_AT_BRIDGE": "1",
            # The shell's own texts in English, whatever the machine's settings;
            # a test that wants another language says so.
            "LANG": "C.UTF-8",
        })
        for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            env.pop(name, None)
        (self.root / "runtime").mkdir(mode=0o700, exist_ok=True)
        return env

    @property
    def data_folder(self):
        return self.data / IDENTIFIER

    def remove(self):
        if os.environ.get("DESK_E2E_KEEP"):  # keep stderr and profiles for a look afterwards
            print(f"kept {self.root}", file=sys.stderr)
            return
        shutil.rmtree(self.root, ignore_errors=True)


class Shell:
    """One run of a shell process."""

    def __init__(self, args, home, extra_env=None):
        env = home.env()
        env.update(extra_env or {})
        self.stderr_path = home.root / f"stderr-{time.monotonic_ns()}.txt"
        self._stderr = open(self.stderr_path, "w")
        self.process = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=self._stderr)

    def window(self):
        windows = find_windows(pid=self.process.pid)
        if not windows:
            raise AssertionError("the shell showed no window; stderr:\n" + self.stderr())
        return windows

    def stderr(self):
        """What the shell wrote, less what the engine's sandboxed web process
        says when the test gives it no session bus (DBUS_SESSION_BUS_ADDRESS
        disabled) and no accessibility bus: a desktop has both."""
        self._stderr.flush()
        return NO_BUS_NOISE.sub("", self.stderr_path.read_text(errors="replace"))

    def wait(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the shell did not end within %ss; stderr:\n%s" % (timeout, self.stderr()))

    def close_window(self, window):
        result = run([X11_TOOL, "close", str(window)])
        assert result.returncode == 0, result.stderr

    def terminate(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        return self.wait()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        self._stderr.close()


class ServiceTest(unittest.TestCase):
    def setUp(self):
        self.service = Service()
        self.home = Home()
        self.shells = []

    def tearDown(self):
        for shell in self.shells:
            shell.kill()
        self.service.close()
        self.home.remove()

    def start(self, page, extra_args=(), agent=False, extra_env=None, host="127.0.0.1"):
        url = page if page.startswith("http:") else self.service.url(page, host)
        args = [SHELL, "--url", url, *extra_args]
        if agent:
            script = self.home.root / "agent.js"
            script.write_text(
                "if (location.protocol === 'desk:') {\n"
                f"const DESK_E2E_SERVICE = 'http://127.0.0.1:{self.service.port}';\n"
                + (PAGES / "harness.js").read_text() + (PAGES / "agent.js").read_text() + "\n}\n")
            args += ["--script", str(script)]
        shell = Shell(args, self.home, extra_env)
        self.shells.append(shell)
        return shell


class BridgeTest(ServiceTest):
    """The bridge as a remote page (the service's own) sees it."""

    def test_remote_page(self):
        shell = self.start("bridge.html")
        r = self.service.wait_report("bridge")
        hidden = {"type": "object", "writable": False, "enumerable": False, "configurable": False}

        with self.subTest("bridge object and attributes"):
            self.assertEqual(r["bridge"]["type"], "object")
            self.assertFalse(r["bridge"]["writable"])
            self.assertEqual(r["isDesk"]["value"], True)
            self.assertFalse(r["isDesk"]["writable"])
            self.assertFalse(r["ipc"]["writable"])
            self.assertTrue(r["ipc"]["frozen"])
            self.assertEqual(r["ipc"]["postMessage"], "function")
            for name, described in r["members"].items():
                expected = dict(hidden, type="object" if name in ("metadata", "__DESK_PATTERN__", "callbacks") else "function")
                self.assertEqual(described, expected, name)
            self.assertTrue(r["survivesOverwrite"])
            self.assertEqual(r["pattern"], {"pattern": "brownfield"})
            self.assertEqual(r["path"], {"sep": "/", "delimiter": ":"})
            self.assertEqual(r["convertFileSrcIpc"], "ipc://localhost/plugin%3Awindow%7Cset_title")

        with self.subTest("metadata labels"):
            self.assertEqual(r["metadata"], {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}})

        with self.subTest("refusals from a remote page"):
            refused = lambda text: {"state": "rejected", "value": text}
            self.assertEqual(r["refusals"], {
                "set_title": refused("Command plugin:window|set_title not allowed by ACL"),
                "nosuch": refused("Command plugin:nosuch|x not allowed by ACL"),
                "bare_group": refused("Command plugin:window not allowed by ACL"),
                "greet": refused("Command greet not allowed by ACL"),
                "listen": refused("Command plugin:event|listen not allowed by ACL"),
                "channel_other": refused("Command plugin:__DESK_CHANNEL__|other not allowed by ACL"),
            })

        with self.subTest("channel fetch passes the tables and answers with its two texts"):
            self.assertEqual(r["channel"], {
                "unknown_id": {"state": "rejected", "value": "data not found"},
                "no_header": {"state": "rejected", "value": "missing channel id header"},
            })

        with self.subTest("scheme transport errors"):
            s = r["scheme"]
            self.assertEqual((s["get"]["status"], s["get"]["text"]), (405, "only POST and OPTIONS are allowed"))
            self.assertEqual(s["get"]["contentType"], "text/plain")
            # Access-Control-Allow-Headers is not exposed to the page; status and body are.
            self.assertEqual((s["options"]["status"], s["options"]["text"]), (200, ""))
            expected = {
                "no_key": "missing Desk-Invoke-Key header",
                "no_callback": "missing Desk-Callback header",
                "callback_text": "Desk callback header value must be a numeric string",
                "callback_too_big": "Desk callback header value must be a numeric string",
                "error_negative": "Desk error header value must be a numeric string",
                "no_error": "missing Desk-Error header",
                "html_body": "content type text/html is not implemented",
            }
            for name, text in expected.items():
                self.assertEqual((s[name]["status"], s[name]["text"]), (500, text), name)
            self.assertEqual(s["bad_json"]["status"], 500)
            self.assertTrue(s["bad_json"]["text"], "the JSON parser's text")

        with self.subTest("a wrong key gets no reply at all"):
            self.assertEqual(r["wrongKey"], {"state": "pending"})
            self.assertIn("AAAAAAAAAAAAAAAAAAAA", shell.stderr())

        with self.subTest("window.open returns null and opens nothing"):
            self.assertTrue(r["windowOpenIsNull"])
            self.assertNotIn("/page/landing.html?from=open", self.service.requests)

        with self.subTest("local origin answers a remote page"):
            start_page = (SOURCE_DIR / "www" / "index.html").read_bytes().decode("utf-8")
            root = r["localOrigin"]["root"]
            self.assertEqual((root["status"], root["contentType"]), (200, "text/html"))
            self.assertEqual(root["text"], start_page)
            lo = r["localOrigin"]
            self.assertEqual((lo["svg"]["status"], lo["svg"]["contentType"]), (200, "image/svg+xml"))
            self.assertEqual((lo["js"]["status"], lo["js"]["contentType"]), (200, "text/html"))
            self.assertEqual((lo["missing"]["status"], lo["missing"]["contentType"]), (200, "text/html"))
            self.assertEqual((lo["encoded"]["status"], lo["encoded"]["contentType"]), (200, "text/html"))

        with self.subTest("the window keeps its own title"):
            self.assertEqual(r["title"], "Bridge page")
            windows = shell.window()
            self.assertEqual([window_name(w) for w in windows], ["Vorlena"])

    def test_navigation_to_another_site_stays_in_the_window(self):
        shell = self.start("navigate.html?to=" + self.service.url("landing.html", "localhost"))
        self.service.wait_report("navigate")
        landing = self.service.wait_report("landing")
        self.assertEqual(landing["href"], self.service.url("landing.html", "localhost"))
        self.assertEqual(landing["bridge"], "object")
        self.assertEqual(landing["metadata"], {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}})
        self.assertEqual(landing["refusal"], {"state": "rejected", "value": "Command plugin:window|set_title not allowed by ACL"})
        self.assertEqual(landing["historyLength"], 2, "the other site replaced the page in the same window")
        # Only the window origin (the first page's) may read the local origin.
        self.assertIn("error", landing["localOrigin"])
        self.assertEqual(len(shell.window()), 1)

    def test_csp_that_blocks_the_scheme_falls_back_to_messages(self):
        self.service.extra_headers["csp.html"] = [("Content-Security-Policy", "connect-src 'self'")]
        self.start("csp.html")
        r = self.service.wait_report("csp")
        self.assertIn("error", r["blockedFetch"], "the policy blocks the ipc scheme")
        self.assertEqual(r["first"], {"state": "rejected", "value": "Command plugin:window|set_title not allowed by ACL"})
        self.assertEqual(r["second"], {"state": "rejected", "value": "Command greet not allowed by ACL"})
        self.assertEqual(r["fetchWithoutHeader"], {"state": "rejected", "value": "missing channel id header"})

    def test_local_origin_page(self):
        # The first page is a remote one, so the window origin is the service's.
        self.start("navigate.html?to=desk://localhost/index.html?from=test", agent=True)
        r = self.service.wait_report("local")
        refused = lambda text: {"state": "rejected", "value": text}
        self.assertEqual(r["metadata"], {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}})
        self.assertEqual(r["refusals"], {
            "greet": refused("Command greet not found"),
            "empty": refused("Command  not found"),
            "set_title": refused("Command plugin:window|set_title not allowed by ACL"),
            "nosuch": refused("Command plugin:nosuch|x not allowed by ACL"),
            "capital": refused("Command Plugin:window|close not found"),
        })
        self.assertEqual(r["index"]["status"], 200)
        self.assertEqual(r["index"]["contentType"], "text/html")
        self.assertEqual(r["index"]["allowOrigin"], f"http://127.0.0.1:{self.service.port}")
        self.assertNotIn("content-security-policy", r["index"]["headerNames"])
        self.assertEqual((r["svg"]["status"], r["svg"]["contentType"]), (200, "image/svg+xml"))


    def test_the_invocation_key_is_reachable_from_no_page_object(self):
        # Only the test build writes the key out, so the test knows what to look for.
        key_file = self.home.root / "invocation-key"
        shell = self.start("secrets.html?phase=scheme", extra_args=["--key-file", str(key_file)])
        refused = {"state": "rejected", "value": "Command plugin:window|set_title not allowed by ACL"}
        for phase, fell_back in (("scheme", False), ("message", True)):
            with self.subTest(phase=phase):
                r = self.service.wait_report("secrets-" + phase, timeout=90)
                key = key_file.read_text()
                self.assertRegex(key, r"^[0-9a-zA-Z.\-:+=^!/*?&<>()\[\]{}@%$#]{20}$")
                self.assertEqual(r["fellBack"], fell_back, "the transport this phase runs over")
                self.assertEqual(r["calls"]["refused"], refused)
                self.assertEqual(r["calls"]["fetch"], {"state": "rejected", "value": "data not found"})
                self.assertTrue(r["complete"], f"the walk stopped at its limit after {r['objects']} objects")
                text = "\n".join(r["strings"])
                # The walk reaches what a page can reach: these prove it would find a leak.
                # (assertTrue on `in`: the text is megabytes, too long for a failure message)
                for fixture in ("getter", "symbol", "hidden", "map", "source"):
                    self.assertTrue("walk-fixture-" + fixture in text, "the walk misses a " + fixture)
                self.assertTrue("useMessageTransport" in text, "the bridge's own function sources were read")
                self.assertGreater(r["hooked"], 0, "the hooks saw the bridge at work")
                # Nor any 12-character piece of the key (a split or sliced copy).
                for start in range(len(key) - 11):
                    piece = key[start:start + 12]
                    self.assertFalse(piece in text, f"key piece {piece!r} is visible to the page")
        self.assertNotIn(key_file.read_text(), shell.stderr())
        self.assertEqual(shell.stderr(), "", "using the bridge writes nothing to standard error")

    def test_wrong_key_calls_are_dropped_with_one_log_line_each(self):
        key_file = self.home.root / "invocation-key"
        shell = self.start("wrongkey.html", extra_args=["--key-file", str(key_file)])
        r = self.service.wait_report("wrongkey")
        self.assertEqual(r["schemeCall"], {"state": "pending"}, "no response of any kind over the scheme")
        self.assertEqual(r["runs"], [], "no callback ran for a dropped or unreadable call")
        self.assertEqual(r["after"], {"state": "rejected", "value": "Command greet not allowed by ACL"})
        # Unreadable posted messages are reported in the page, not on the host's stderr.
        self.assertEqual(len(r["consoleErrors"]), 4, r["consoleErrors"])
        self.assertTrue(any("__DESK_INVOKE_KEY__" in text for text in r["consoleErrors"]), r["consoleErrors"])
        # The page then leaves with another dropped call pending; the next page works.
        landing = self.service.wait_report("landing")
        self.assertEqual(landing["refusal"], {"state": "rejected", "value": "Command plugin:window|set_title not allowed by ACL"})
        lines = shell.stderr().splitlines()
        self.assertEqual(len(lines), 3, lines)
        self.assertIn('"wrong-scheme-key-0001"', lines[0] + lines[1])
        self.assertIn('"wrong-message-key\\nforged line"', lines[0] + lines[1], "the received value, kept on one line")
        self.assertIn('"wrong-scheme-key-0002"', lines[2])
        for line in lines:
            self.assertIn("wrong __DESK_INVOKE_KEY__", line)
            self.assertNotIn(key_file.read_text(), line, "the real key is never logged")
        self.assertEqual(shell.terminate(), 0)

    def test_bench_commands_answer_bodies_of_the_requested_size(self):
        # The test build's --bench-commands, which the benchmarks and soak tests drive.
        self.start("bench_commands.html", extra_args=["--bench-commands"])
        r = self.service.wait_report("bench")
        self.assertEqual(r["reply"]["100_json"]["state"], "resolved")
        self.assertEqual(r["reply"]["100_json"]["value"]["text"], 96)
        self.assertEqual(r["reply"]["70000_json"]["value"]["text"], 69996)
        self.assertEqual(r["reply"]["2048_bytes"], {"state": "resolved", "value": {"bytes": 2048, "last": ord("a") + 2047 % 26}})
        for name, expected in [("8191_json", {"jsonArray": 1, "text": 8187}), ("8192_json", {"jsonArray": 1, "text": 8188}),
                               ("1023_bytes", {"bytes": 1023}), ("1024_bytes", {"bytes": 1024})]:
            with self.subTest(name):
                sent = r["send"][name]
                self.assertEqual(sent["call"], {"state": "resolved", "value": None})
                body, end = sent["messages"]
                self.assertEqual((body["index"], end), (0, {"end": True, "index": 1}))
                self.assertEqual({k: v for k, v in body["value"].items() if k in expected}, expected)
        self.assertEqual(r["echoBytes"], {"size": 3 * 1024 * 1024 + 5, "same": True})
        self.assertEqual(r["echoJson"], {"same": True})
        rejected = lambda text: {"state": "rejected", "value": text}
        self.assertEqual(r["errors"]["kind"], rejected('bench: kind must be "json" or "bytes"'))
        self.assertEqual(r["errors"]["tiny"], rejected("bench: a JSON body has at least 4 bytes"))
        self.assertEqual(r["errors"]["size"], rejected("invalid args `size` for command `bench_reply`: "
                                                       "command bench_reply missing required key size"))
        self.assertEqual(r["errors"]["channel"]["state"], "rejected")
        self.assertIn("invalid channel value `nope`", r["errors"]["channel"]["value"])


class LifecycleTest(ServiceTest):
    """What the window does with closes, drops, restarts and signals."""

    def test_local_storage_and_cookies_survive_a_restart(self):
        first = self.start("persist.html?step=write")
        self.assertEqual(self.service.wait_report("persist-write"), {"storage": None, "cookie": ""})
        time.sleep(2)  # let the engine write its stores
        [window] = first.window()
        first.close_window(window)
        self.assertEqual(first.wait(), 0)

        second = self.start("persist.html?step=read")
        seen = self.service.wait_report("persist-read")
        self.assertEqual(seen["storage"], "kept")
        self.assertEqual(seen["cookie"], "page=kept")
        last = [c for p, c in self.service.cookies if p == "/page/persist.html"][-1]
        self.assertIn("session=kept", last)
        self.assertIn("page=kept", last)
        self.assertEqual(second.terminate(), 0)

    def test_quit_signals_end_with_status_zero(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                self.service.reports.pop("theme", None)
                shell = self.start("theme.html")
                self.service.wait_report("theme")
                shell.process.send_signal(sig)
                self.assertEqual(shell.wait(), 0)

    def test_theme_follows_the_desktop_preference(self):
        settings = self.home.config / "gtk-3.0"
        settings.mkdir(parents=True)
        (settings / "settings.ini").write_text("[Settings]\ngtk-application-prefer-dark-theme=1\n")
        shell = self.start("theme.html")
        self.assertEqual(self.service.wait_report("theme"), {"dark": True})
        self.assertEqual(shell.terminate(), 0)

    def test_light_desktop_gives_light_pages(self):
        shell = self.start("theme.html")
        self.assertEqual(self.service.wait_report("theme"), {"dark": False})
        self.assertEqual(shell.terminate(), 0)

    def test_page_close_leaves_an_empty_window_that_still_closes(self):
        shell = self.start("close.html")
        self.assertEqual(self.service.wait_report("close-ready"), {"historyLength": 1})
        time.sleep(2)
        self.assertNotIn("close-refused", self.service.reports, "the web view went away with its page")
        [window] = shell.window()
        self.assertEqual(window_name(window), "Vorlena")
        self.assertIsNone(shell.process.poll(), "window.close() does not end the program")
        shell.close_window(window)
        self.assertEqual(shell.wait(), 0)

    def test_page_close_after_a_navigation_is_refused_by_the_engine(self):
        # WebKitGTK honours window.close() only while the view has one history entry.
        shell = self.start("navigate.html?to=" + self.service.url("close.html"))
        self.assertEqual(self.service.wait_report("close-ready"), {"historyLength": 2})
        self.assertEqual(self.service.wait_report("close-refused"), {"historyLength": 2})
        self.assertEqual(shell.terminate(), 0)

    def test_dropped_file_never_reaches_the_page(self):
        dropped = self.home.root / "dropped.txt"
        dropped.write_text("secret")
        shell = self.start("drop.html")
        self.service.wait_report("drop-ready")
        [window] = shell.window()
        self.assertEqual(drag_file_onto(window, dropped, self.home), "dropped 1", "the shell took the drop")
        self.service.flags["drop-check"] = "now"
        seen = self.service.wait_report("drop-seen")
        self.assertEqual(seen["dragEvents"], [], "the page saw no drag events")
        self.assertEqual(seen["href"], self.service.url("drop.html"), "the engine did not open the file")
        self.assertEqual(shell.terminate(), 0)


def drag_file_onto(window, path, home):
    """Drags `path` from a drag source window onto the middle of `window`
    with the pointer; returns what the source says at the end of the drag."""
    run(["xdotool", "windowmove", "--sync", str(window), "0", "0"])
    time.sleep(0.5)
    x, y, width, height = geometry(window)
    source = subprocess.Popen([X11_TOOL, "drag-source", str(path), "1500", "100"], stdout=subprocess.PIPE,
                              text=True, env=home.env())
    try:
        ready = source.stdout.readline()
        assert ready.startswith("ready"), ready
        time.sleep(0.5)
        sx, sy, sw, sh = geometry(int(ready.split()[1]))
        start = (sx + sw // 2, sy + sh // 2)
        end = (x + width // 2, y + height // 2)
        run(["xdotool", "mousemove", str(start[0]), str(start[1]), "mousedown", "1"])
        for step in range(1, 21):
            run(["xdotool", "mousemove", str(start[0] + (end[0] - start[0]) * step // 20),
                 str(start[1] + (end[1] - start[1]) * step // 20)])
            time.sleep(0.05)
        time.sleep(0.5)
        run(["xdotool", "mouseup", "1"])
        return source.stdout.readline().strip()
    finally:
        source.kill()
        source.wait(timeout=10)


class EventsTest(ServiceTest):
    """Window events as pages see them. The test build grants the event
    commands to the shell's own origin; the built-in tables grant nothing."""

    def listen(self, hold=False):
        page = "navigate.html?to=desk://localhost/?events" + ("-hold" if hold else "")
        shell = self.start(page, extra_args=["--grant-local-listen"], agent=True)
        listening = self.service.wait_report("listening")
        for event, answer in listening["answers"].items():
            self.assertEqual(answer["state"], "resolved", event)
        [window] = shell.window()
        return shell, window

    def test_resize_focus_and_drag_events(self):
        shell, window = self.listen()
        run(["xdotool", "windowsize", "--sync", str(window), "1000", "700"])
        resize = self.service.wait_event("desk://resize", lambda p: p == {"width": 1000, "height": 700})
        self.assertEqual(resize["payload"], {"width": 1000, "height": 700})

        run(["xdotool", "windowmove", "--sync", str(window), "40", "30"])
        self.service.wait_event("desk://move")

        dropped = self.home.root / "report.pdf"
        dropped.write_text("pdf")
        self.assertEqual(drag_file_onto(window, dropped, self.home), "dropped 1")
        enter = self.service.wait_event("desk://drag-enter")
        self.assertEqual(enter["payload"]["paths"], [str(dropped)])
        drop = self.service.wait_event("desk://drag-drop")
        self.assertEqual(drop["payload"]["paths"], [str(dropped)])
        self.assertEqual(set(drop["payload"]["position"]), {"x", "y"})
        self.assertTrue(0 <= drop["payload"]["position"]["x"] <= 1000)
        over = self.service.wait_event("desk://drag-over")
        self.assertNotIn("paths", over["payload"])
        self.assertEqual(shell.terminate(), 0)

    def test_a_window_listener_holds_the_close(self):
        shell, window = self.listen(hold=True)
        shell.close_window(window)
        self.assertIsNone(self.service.wait_event("desk://close-requested")["payload"])
        time.sleep(1)
        self.assertIsNone(shell.process.poll(), "a Window listener prevents the close")
        self.assertEqual(find_windows(pid=shell.process.pid), [window])
        self.assertEqual(shell.terminate(), 0)

    def test_an_any_listener_does_not_hold_the_close(self):
        shell, window = self.listen()
        shell.close_window(window)
        self.assertEqual(shell.wait(), 0)
        self.assertEqual(len(self.service.events("desk://close-requested")), 1)


class NoRuntimeTest(ServiceTest):
    """An engine that reports no runtime: the dialog, then status 101."""

    def test_dialog_then_failure(self):
        shell = self.start("theme.html", extra_args=["--no-runtime"])
        dialogs = find_windows(name="Error")
        self.assertEqual(len(dialogs), 1, "one dialog titled Error; stderr:\n" + shell.stderr())
        self.assertEqual([window_name(w) for w in find_windows(pid=shell.process.pid) if w not in dialogs], ["Vorlena"],
                         "the empty main window is on screen with the dialog")
        self.assertIsNone(shell.process.poll(), "the dialog waits for the user")
        run(["xdotool", "windowfocus", "--sync", str(dialogs[0])])
        run(["xdotool", "key", "--window", str(dialogs[0]), "Return"])
        self.assertEqual(shell.wait(), 101)
        self.assertIn("Failed to setup app: runtime error: Could not find the webview runtime, make sure it is installed",
                      shell.stderr())
        self.assertTrue(self.home.data_folder.is_dir(), "the data folder is made first")
        self.assertEqual(list(self.home.data_folder.iterdir()), [])
        self.assertNotIn("/page/theme.html", self.service.requests)


class MapWatcher:
    """Every top-level window shown on the display while it runs."""

    def __init__(self):
        self.process = subprocess.Popen([X11_TOOL, "watch-maps"], stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline().strip() == "ready"

    def stop(self):
        self.process.kill()
        out, _ = self.process.communicate(timeout=10)
        return [line for line in out.splitlines() if line.startswith("map ")]


class DataFolderTest(unittest.TestCase):
    """The program when its engine data folder cannot be made: status 101, the
    I/O error on stderr, and nothing written anywhere."""

    def setUp(self):
        self.home = Home()
        self.home.env()  # makes the runtime folder before the snapshot

    def tearDown(self):
        for folder in self.home.root.rglob("*"):
            if folder.is_dir():
                folder.chmod(0o700)
        self.home.remove()

    def files(self):
        return sorted(str(p.relative_to(self.home.root)) for p in self.home.root.rglob("*")
                      if not p.name.startswith("stderr-"))

    def read_only_parent(self, folder):
        """How to run the program so that `folder` cannot be written to, with
        the error that gives; None when this machine cannot arrange it."""
        folder.mkdir(exist_ok=True)
        if os.geteuid() != 0:
            folder.chmod(0o500)
            return [PROGRAM], "Permission denied"
        # Permission bits do not stop root: a read-only mount in a mount
        # namespace of the program's own does.
        if run(["unshare", "-m", "true"]).returncode != 0:
            return None
        mount = 'mount -t tmpfs -o ro tmpfs "$1" && exec "$2"'
        return ["unshare", "-m", "sh", "-c", mount, "sh", str(folder), PROGRAM], "Read-only file system"

    def test_uncreatable_data_folder_ends_with_101_and_writes_nothing(self):
        blocker = self.home.root / "blocker"
        blocker.write_text("a file")
        taken = self.home.root / "taken"
        taken.mkdir()
        (taken / IDENTIFIER).write_text("a file")
        read_only = self.read_only_parent(self.home.root / "read-only")
        cases = [
            # A regular file in the path stops creation for every user, root included.
            ("parent is a regular file", blocker / "data", [PROGRAM], "Not a directory"),
            ("the data folder is a regular file", taken, [PROGRAM], "Not a directory"),
        ]
        if read_only:
            cases.append(("parent is read-only", self.home.root / "read-only" / "data", *read_only))
        else:
            with self.subTest("parent is read-only"):
                self.skipTest("neither permission bits nor a private read-only mount are available")
        with self.subTest("the watch sees a window that is shown"):
            watcher = MapWatcher()
            source = subprocess.Popen([X11_TOOL, "drag-source", str(blocker), "10", "10"], stdout=subprocess.PIPE,
                                      text=True, env=self.home.env())
            try:
                self.assertTrue(source.stdout.readline().startswith("ready"))
            finally:
                source.kill()
                source.wait(timeout=10)
            self.assertNotEqual(watcher.stop(), [])
        for name, data_home, command, reason in cases:
            with self.subTest(name):
                before = self.files()
                watcher = MapWatcher()
                shell = Shell(command, self.home, {"XDG_DATA_HOME": str(data_home)})
                try:
                    self.assertEqual(shell.wait(), 101)
                    self.assertEqual(watcher.stop(), [], "the start ends before any window is shown")
                    folder = data_home / IDENTIFIER
                    self.assertEqual(shell.stderr().splitlines(),
                                     [f"Failed to setup app: could not create the data folder {folder}: {reason}"])
                    self.assertEqual(self.files(), before, "no folder and no file was written")
                    self.assertEqual(blocker.read_text(), "a file")
                    self.assertEqual((taken / IDENTIFIER).read_text(), "a file")
                finally:
                    shell.kill()


class ProgramTest(unittest.TestCase):
    """The program binary itself, with its built-in context."""

    def setUp(self):
        self.home = Home()

    def tearDown(self):
        self.home.remove()

    def test_window_and_close(self):
        shell = Shell([PROGRAM], self.home)
        try:
            windows = find_windows(name="Vorlena")
            self.assertEqual(len(windows), 1, "exactly one window titled Vorlena; stderr:\n" + shell.stderr())
            [window] = windows
            self.assertEqual(find_windows(pid=shell.process.pid), windows)
            self.assertEqual(geometry(window)[2:], (1280, 800))

            wm_class = run(["xprop", "-id", str(window), "WM_CLASS"]).stdout
            self.assertIn('"vorlena-desktop"', wm_class)
            icon = run(["xprop", "-id", str(window), "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+", "_NET_WM_ICON"]).stdout
            values = [int(v) for v in re.findall(r"-?\d+", icon.split("=", 1)[1])] if "=" in icon else []
            self.assertEqual(values[:2], [32, 32], "a 32 x 32 icon")
            self.assertEqual(len(values), 2 + 32 * 32)

            run(["xdotool", "windowsize", str(window), "400", "300"])
            time.sleep(1)
            self.assertEqual(geometry(window)[2:], (900, 600), "cannot be shrunk below 900 x 600")
            run(["xdotool", "windowsize", str(window), "1000", "700"])
            time.sleep(1)
            self.assertEqual(geometry(window)[2:], (1000, 700))

            time.sleep(1)
            self.assertEqual(window_name(window), "Vorlena", "the title stays whatever the page shows")
            shell.close_window(window)
            self.assertEqual(shell.wait(), 0)
            self.assertTrue(self.home.data_folder.is_dir())
        finally:
            shell.kill()


    def test_pages_run_in_the_sandbox_and_the_folders_are_private(self):
        # A data folder left readable by others, as an older run made it.
        self.home.data_folder.mkdir(parents=True)
        self.home.data_folder.chmod(0o755)
        no_bwrap = self.home.root / "bin"
        no_bwrap.mkdir()
        # A bwrap that cannot make a sandbox, as on a system without user
        # namespaces: its own words end the program's line.
        failing_bwrap = self.home.root / "failing-bin"
        failing_bwrap.mkdir()
        (failing_bwrap / "bwrap").write_text("#!/bin/sh\necho 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n")
        (failing_bwrap / "xdg-dbus-proxy").write_text("#!/bin/sh\nexit 1\n")
        for tool in failing_bwrap.iterdir():
            tool.chmod(0o755)
        # The machine's own answer to the program's question (CI runs as root,
        # where bwrap needs no user namespaces).
        probe = ["bwrap", "--ro-bind", "/", "/", "--unshare-user-try", "--unshare-pid", "--unshare-ipc",
                 "--unshare-uts", "--unshare-net", "--proc", "/proc", "--dev", "/dev", "true"]
        bwrap_runs = shutil.which("bwrap") is not None and run(probe).returncode == 0
        cases = [
            ("sandboxed", {}, None),
            ("bwrap cannot be found", {"PATH": str(no_bwrap)}, "bwrap (bubblewrap) is not installed"),
            ("bwrap cannot make a sandbox", {"PATH": str(failing_bwrap)},
             "bwrap cannot make a sandbox here (user namespaces off?): bwrap: No permissions to create a new namespace"),
        ]
        for name, extra_env, reason in cases:
            with self.subTest(name):
                if not extra_env and not bwrap_runs:
                    self.skipTest("bwrap cannot make a sandbox on this machine")
                shell = Shell([PROGRAM], self.home, extra_env=extra_env)
                try:
                    self.assertEqual(len(find_windows(pid=shell.process.pid)), 1, shell.stderr())
                    wait_until(lambda: web_processes(shell.process.pid), timeout=20)
                    own = os.readlink(f"/proc/{shell.process.pid}/ns/mnt")
                    pages = {os.readlink(f"/proc/{p}/ns/mnt") for p in web_processes(shell.process.pid)}
                    said = [line for line in shell.stderr().splitlines() if "web-process sandbox" in line]
                    if not extra_env:
                        self.assertNotIn(own, pages, "the web process has a mount namespace of its own")
                        self.assertEqual(said, [])
                    else:
                        self.assertEqual(pages, {own}, "without a working bwrap the pages run unsandboxed")
                        self.assertEqual(said, ["vorlena-desktop: pages run without the web-process sandbox: " + reason])
                    for folder in (self.home.data_folder, self.home.cache / IDENTIFIER):
                        self.assertEqual(folder.stat().st_mode & 0o777, 0o700, folder)
                finally:
                    shell.kill()
            shutil.rmtree(self.home.cache, ignore_errors=True)  # made again, privately, by the next run


class InstallTest(unittest.TestCase):
    """cmake --install lays out the program, its desktop entry and its icons."""

    def test_install_layout(self):
        prefix = Path(tempfile.mkdtemp(prefix="desk-install-"))
        try:
            result = run(["cmake", "--install", os.environ["DESK_BUILD_DIR"], "--prefix", str(prefix)], timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            program = prefix / "bin" / "vorlena-desktop"
            self.assertTrue(os.access(program, os.X_OK))
            entry = (prefix / "share" / "applications" / "vorlena-desktop.desktop").read_text()
            for line in ("Type=Application", "Name=Vorlena", "Exec=vorlena-desktop", "Icon=vorlena-desktop",
                         "StartupWMClass=vorlena-desktop"):
                self.assertIn(line + "\n", entry)
            for folder, image in (("32x32", "32x32.png"), ("128x128", "128x128.png"), ("128x128@2", "128x128@2x.png")):
                installed = prefix / "share" / "icons" / "hicolor" / folder / "apps" / "vorlena-desktop.png"
                self.assertEqual(installed.read_bytes(), (SOURCE_DIR / "icons" / image).read_bytes(), folder)
        finally:
            shutil.rmtree(prefix, ignore_errors=True)

def press(window, *keys):
    """Real key presses (XTEST) into `window`, which gets the input focus."""
    run(["xdotool", "windowfocus", "--sync", str(window)])
    for key in keys:
        run(["xdotool", "key", "--clearmodifiers", key])
        time.sleep(0.2)


def click(window, button, x=400, y=400):
    run(["xdotool", "windowfocus", "--sync", str(window)])
    run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", str(button)])


def free_port():
    """A loopback port that nothing listens on (refused until a test serves it)."""
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def web_processes(pid):
    """The engine's web processes started by the shell `pid`: its children,
    or, in the sandbox, the children of the bwrap between them."""
    parents, names = {}, {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        names[int(entry.name)] = stat[stat.index("(") + 1:stat.rindex(")")]
        parents[int(entry.name)] = int(stat[stat.rindex(")") + 2:].split()[1])

    def descends_from_shell(process):
        while process in parents and process > 1:
            process = parents[process]
            if process == pid:
                return True
        return False
    return [p for p, name in names.items() if name.startswith("WebKitWebProces") and descends_from_shell(p)]


def kill_web_processes(shell):
    victims = web_processes(shell.process.pid)
    assert victims, "the shell has no web process"
    for victim in victims:
        os.kill(victim, signal.SIGKILL)


# Reports the shell's own pages (failed navigation, stopped page) to the
# test's service; every document gets it, as the page scripts.
OWN_PAGE_AGENT = """
document.addEventListener('DOMContentLoaded', () => {
  const id = document.body && document.body.id;
  if (id !== 'navigation-failed' && id !== 'page-stopped') return;
  const text = (selector) => { const e = document.querySelector(selector); return e && e.textContent; };
  fetch(DESK_E2E_SERVICE + '/append/own-page', { method: 'POST', body: JSON.stringify({
    id, lang: document.documentElement.lang, title: document.title, heading: text('h1'),
    address: text('.address'), text: document.body.innerText, button: text('button'),
    focused: document.activeElement && document.activeElement.id, href: location.href,
    scripts: document.scripts.length, bridge: typeof window.__DESK_INTERNALS__,
  }) });
});
"""


class BrowserTest(ServiceTest):
    """What the Linux shell adds that WebKitGTK lacks: the browser's keys,
    find in page, print, error pages and recovery from a crashed page."""

    def start_with_agent(self, url, extra_args=(), extra_env=None, program=SHELL):
        script = self.home.root / "own-page-agent.js"
        script.write_text(f"const DESK_E2E_SERVICE = 'http://127.0.0.1:{self.service.port}';\n" + OWN_PAGE_AGENT)
        shell = Shell([str(program), "--url", url, "--script", str(script), *extra_args], self.home, extra_env)
        self.shells.append(shell)
        return shell

    def shown(self, count):
        return self.service.wait_appended("shown", count)[-1]

    def test_reload_keys(self):
        shell = self.start("keys.html?block=ctrl%2Br")
        self.shown(1)
        [window] = shell.window()
        loads = lambda: [h for p, h in self.service.request_headers if p == "/page/keys.html"]
        for keys, past_cache in (("F5", False), ("shift+F5", True), ("ctrl+shift+r", True)):
            with self.subTest(keys):
                before = len(loads())
                press(window, keys)
                self.shown(before + 1)
                headers = loads()[-1]
                self.assertEqual(len(loads()), before + 1, "one reload per key press")
                if past_cache:
                    self.assertEqual(headers.get("Cache-Control"), "no-cache", headers)
                else:
                    self.assertNotEqual(headers.get("Cache-Control"), "no-cache", headers)
        with self.subTest("a key whose default the page prevents stays the page's"):
            before = len(loads())
            press(window, "ctrl+r")
            keys = self.service.wait_appended("keys", 1)
            self.assertIn({"page": "1", "key": "ctrl+r", "prevented": True}, keys)
            time.sleep(2)
            self.assertEqual(len(loads()), before, "no reload")
        self.assertEqual(shell.terminate(), 0)

    def test_back_and_forward(self):
        shell = self.start("keys.html")
        self.shown(1)
        [window] = shell.window()
        press(window, "n")
        self.assertEqual(self.shown(2)["page"], "2")
        for name, back, forward in (("keys", lambda: press(window, "alt+Left"), lambda: press(window, "alt+Right")),
                                    ("mouse buttons", lambda: click(window, 8), lambda: click(window, 9))):
            with self.subTest(name):
                count = len(self.service.appended("shown"))
                back()
                self.assertEqual(self.shown(count + 1)["page"], "1")
                forward()
                self.assertEqual(self.shown(count + 2)["page"], "2")
        self.assertEqual(shell.terminate(), 0)

    def test_find_in_page(self):
        shell = self.start("keys.html")
        self.shown(1)
        [window] = shell.window()
        press(window, "ctrl+f")
        run(["xdotool", "type", "--delay", "50", "apple"])
        steps = [(None, "a1"), ("Return", "a2"), ("F3", "a3"), ("F3", "a1"), ("shift+F3", "a3"), ("shift+Return", "a2")]
        for key, expected in steps:
            with self.subTest(key=key, expected=expected):
                if key:
                    press(window, key)
                wait_until(lambda: [s["id"] for s in self.service.appended("selection")][-1:] == [expected])
                self.assertEqual(self.service.appended("selection")[-1], {"id": expected, "text": "apple"})
        with self.subTest("Escape closes the bar and the keys go to the page again"):
            key = lambda name: {"page": "1", "key": name, "prevented": False}
            self.assertEqual(self.service.appended("keys"), [key("ctrl+f")], "the find bar had the other keys")
            press(window, "Escape", "q")
            self.assertEqual(self.service.wait_appended("keys", 2), [key("ctrl+f"), key("q")])
        self.assertEqual(shell.terminate(), 0)

    def test_print_opens_the_print_dialog(self):
        shell = self.start("keys.html")
        self.shown(1)
        [window] = shell.window()
        press(window, "ctrl+p")
        wait_until(lambda: len(find_windows(pid=shell.process.pid, timeout=1)) >= 2, interval=0.2)
        dialogs = [w for w in find_windows(pid=shell.process.pid) if w != window]
        self.assertEqual([window_name(w) for w in dialogs], ["Print"])
        press(dialogs[0], "Escape")
        wait_until(lambda: find_windows(pid=shell.process.pid, timeout=1) == [window], interval=0.2)
        self.assertEqual(find_windows(pid=shell.process.pid), [window], "the dialog closed")
        self.assertEqual(shell.terminate(), 0)

    def test_refused_connection_shows_our_page_and_tries_again(self):
        port = free_port()
        url = f"http://127.0.0.1:{port}/page/crash.html"
        shell = self.start_with_agent(url)
        [page] = self.service.wait_appended("own-page", 1)
        self.assertEqual((page["id"], page["lang"], page["title"]), ("navigation-failed", "en", "The page could not be opened"))
        self.assertEqual(page["address"], url)
        self.assertIn("refused the connection", page["text"])
        self.assertIn("when the connection is back", page["text"])
        self.assertEqual((page["button"], page["focused"]), ("Try again", "reload"))
        [window] = shell.window()

        with self.subTest("the network coming back tries once, whatever the burst"):
            for _ in range(3):
                shell.process.send_signal(signal.SIGUSR2)
            self.service.wait_appended("own-page", 2)
            time.sleep(4)
            self.assertEqual(len(self.service.appended("own-page")), 2, "one try for one change of the network")

        with self.subTest("Try again loads the page once the service answers"):
            came_back = Service(port)
            try:
                press(window, "Return")
                [loaded] = came_back.wait_appended("crash", 1)
                self.assertEqual(loaded["refusal"]["value"], "Command plugin:window|set_title not allowed by ACL")
            finally:
                came_back.close()
        self.assertEqual(shell.terminate(), 0)

    def test_own_pages_speak_the_users_language(self):
        # No locale but C.UTF-8 is generated here (nor on most build machines):
        # a Spanish LANG still gives Spanish texts.
        url = f"http://127.0.0.1:{free_port()}/"
        spanish = ("es", "No se pudo abrir la página", "Reintentar", "rechazó la conexión")
        english = ("en", "The page could not be opened", "Try again", "refused the connection")
        cases = [
            ({"LANG": "es_ES.UTF-8"}, spanish),
            ({"LANGUAGE": "fr:es", "LANG": "C.UTF-8"}, spanish),
            ({"LANG": "fr_FR.UTF-8"}, english),
            ({"LC_ALL": "C", "LANGUAGE": "es", "LANG": "es_ES.UTF-8"}, english),
        ]
        for number, (settings, (lang, title, button, reason)) in enumerate(cases, 1):
            with self.subTest(**settings):
                shell = self.start_with_agent(url, extra_env=settings)
                page = self.service.wait_appended("own-page", number)[-1]
                self.assertEqual((page["lang"], page["title"], page["button"]), (lang, title, button))
                self.assertIn(reason, page["text"])
                self.assertEqual(shell.terminate(), 0)

        with self.subTest("installed, the program finds the catalogues under its prefix"):
            prefix = self.home.root / "prefix"
            result = run(["cmake", "--install", os.environ["DESK_BUILD_DIR"], "--prefix", str(prefix)], timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            # The test build of the shell beside the installed program, far from the build folder.
            installed = prefix / "bin" / "desk-e2e-shell"
            shutil.copy2(SHELL, installed)
            shell = self.start_with_agent(url, extra_env={"LANG": "es_ES.UTF-8"}, program=installed)
            page = self.service.wait_appended("own-page", len(cases) + 1)[-1]
            self.assertEqual((page["lang"], page["title"]), spanish[:2])
            self.assertEqual(shell.terminate(), 0)

    def test_network_return_loads_the_page_by_itself(self):
        port = free_port()
        shell = self.start_with_agent(f"http://127.0.0.1:{port}/page/crash.html")
        self.service.wait_appended("own-page", 1)
        came_back = Service(port)
        try:
            shell.process.send_signal(signal.SIGUSR2)
            came_back.wait_appended("crash", 1)
        finally:
            came_back.close()
        self.assertEqual(shell.terminate(), 0)

    def test_a_crash_loop_reloads_once_then_stays_at_the_stopped_page(self):
        shell = self.start_with_agent(self.service.url("crash.html"))
        refused = {"state": "rejected", "value": "Command plugin:window|set_title not allowed by ACL"}
        self.assertEqual(self.service.wait_appended("crash", 1)[-1]["refusal"], refused)
        first_end = time.monotonic()
        kill_web_processes(shell)
        self.assertEqual(self.service.wait_appended("crash", 2)[-1]["refusal"], refused, "reloaded, with the bridge")
        kill_web_processes(shell)
        [page] = self.service.wait_appended("own-page", 1)
        self.assertEqual((page["id"], page["lang"], page["title"]), ("page-stopped", "en", "The page stopped working"))
        self.assertEqual((page["address"], page["button"], page["focused"]),
                         (self.service.url("crash.html"), "Reload", "reload"))
        self.assertEqual(len(self.service.appended("crash")), 2, "no reload of its own after the second crash")
        [window] = shell.window()
        press(window, "Return")
        self.assertEqual(self.service.wait_appended("crash", 3)[-1]["refusal"], refused)
        with self.subTest("the loop goes on past the first seconds: still no reload of its own"):
            # Well past any short grace time, well inside the five minutes.
            time.sleep(max(0.0, first_end + 25 - time.monotonic()))
            kill_web_processes(shell)
            self.assertEqual(self.service.wait_appended("own-page", 2)[-1]["id"], "page-stopped")
            time.sleep(2)
            self.assertEqual(len(self.service.appended("crash")), 3, "the user's reload was the last")
        self.assertEqual(shell.terminate(), 0)

    def test_no_reply_meant_for_a_crashed_page_reaches_the_reloaded_one(self):
        for transport, query in (("scheme", ""), ("message", "?csp=block-scheme")):
            with self.subTest(transport):
                self.service.reports.clear()
                shell = self.start("slow_call.html" + query, extra_args=["--bench-commands"])
                self.service.wait_appended("slow-called", 1)
                kill_web_processes(shell)
                self.service.wait_appended("slow-called", 2)
                [done] = self.service.wait_appended("slow-done", 1)
                self.assertEqual(done["own"], {"state": "resolved", "value": "late"})
                strays = [w for w in done["warnings"] if "no callback with id" in w]
                self.assertEqual(strays, [], "a reply of the crashed page reached the new one")
                self.assertEqual(shell.terminate(), 0)


if __name__ == "__main__":
    missing = [name for name, value in (("DESK_E2E_SHELL", SHELL), ("DESK_PROGRAM", PROGRAM),
                                        ("DESK_E2E_X11", X11_TOOL)) if not value]
    if missing or not os.environ.get("DISPLAY"):
        sys.exit("needs a display and " + ", ".join(missing or ["DISPLAY"]))
    unittest.main(verbosity=2)
