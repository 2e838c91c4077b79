"""The Windows shell driving WebView2, under Wine, against the stand-in
runtime (standin/): a WebView2Loader.dll of our own, put beside the program
in place of Microsoft's, that records every call the shell makes and plays
scripted traffic into it (custom-scheme requests, posted messages, engine
events). Expected values are the product's contract (settings, wire forms,
texts), not what the adapter happens to do.

What only a real runtime can show (pages rendering, scripts running in a
document, real drag and drop, focus inside the engine) is out of reach here.
"""
import html.parser
import json
import pathlib
import re
import shutil
import unittest
import urllib.parse

import wine_session
from wine_session import Program

LOGIN_PAGE = "https://app.vorlena.com/login"
SERVICE_ORIGIN = "https://app.vorlena.com"
BROWSER_ARGUMENTS = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required"
FAILED_TO_CREATE = "Failed to setup app: runtime error: failed to create webview: WebView2 error: "
ADD_SCRIPT = "ICoreWebView2.AddScriptToExecuteOnDocumentCreated"
E_ACCESSDENIED = "80070005"
E_FAIL = "80004005"

# The settings the shell sets on the main window, in its order, with their
# values; the accelerator keys and the user agent are left alone.
SETTINGS = [
    ("ICoreWebView2Settings.put_IsStatusBarEnabled", False),
    ("ICoreWebView2Settings.put_AreDefaultContextMenusEnabled", True),
    ("ICoreWebView2Settings.put_IsZoomControlEnabled", False),
    ("ICoreWebView2Settings.put_AreDevToolsEnabled", False),
    ("ICoreWebView2Settings.put_IsScriptEnabled", True),
    ("ICoreWebView2Settings4.put_IsGeneralAutofillEnabled", True),
    ("ICoreWebView2Settings5.put_IsPinchZoomEnabled", False),
    ("ICoreWebView2Settings6.put_IsSwipeNavigationEnabled", False),
    ("ICoreWebView2Settings9.put_IsNonClientRegionSupportEnabled", True),
]

# The environment options other than the three the shell sets: WebView2's
# defaults, wherever the shell's options object offers them at all.
DEFAULT_OPTIONS = {
    "AllowSingleSignOnUsingOSPrimaryAccount": False,
    "ExclusiveUserDataFolderAccess": False,
    "IsCustomCrashReportingEnabled": False,
    "CustomSchemeRegistrations": 0,
    "EnableTrackingPrevention": True,
    "AreBrowserExtensionsEnabled": False,
    "ChannelSearchKind": 0,
    "ReleaseChannels": 31,
    "ScrollBarStyle": 0,
}


def field(text):
    """One field of a stand-in script line: tabs, line ends and % escaped."""
    return re.sub(r"[%\t\r\n]", lambda m: "%{:02X}".format(ord(m.group())), text)


def ipc_url(command):
    return "http://ipc.localhost/" + urllib.parse.quote(command, safe="")


def headers_text(headers):
    return "".join(f"{name}: {value}\r\n" for name, value in headers.items())


def call_headers(origin=SERVICE_ORIGIN, key="{key}", content_type="application/json", **extra):
    """The headers the page's scheme transport sends; None leaves one out."""
    headers = {"Content-Type": content_type, "Desk-Invoke-Key": key, "Origin": origin,
               "Desk-Callback": "1111", "Desk-Error": "2222"}
    headers.update({name.replace("_", "-"): value for name, value in extra.items()})
    return {name: value for name, value in headers.items() if value is not None}


IPC_ALLOWED = {"Access-Control-Allow-Origin": "*", "Access-Control-Expose-Headers": "Desk-Response"}
TEXT = "text/plain"

# id, method, command, headers, body, status, headers expected (besides
# IPC_ALLOWED), body expected. The page's own origin decides Local or Remote.
IPC_CASES = [
    ("options", "OPTIONS", "plugin:window|set_title", {}, "", 200, {"Access-Control-Allow-Headers": "*"}, ""),
    ("get", "GET", "plugin:window|set_title", {}, "", 405, {"Content-Type": TEXT}, "only POST and OPTIONS are allowed"),
    ("no key, no origin", "POST", "greet", call_headers(key=None, origin=None), "{}", 500, {"Content-Type": TEXT},
     "missing Desk-Invoke-Key header"),
    ("no origin", "POST", "greet", call_headers(origin=None), "{}", 500, {"Content-Type": TEXT},
     "missing Origin header"),
    ("null origin", "POST", "greet", call_headers(origin="null"), "{}", 500, {"Content-Type": TEXT},
     "Origin header is not a valid URL"),
    ("callback out of range", "POST", "greet", call_headers(Desk_Callback="4294967296"), "{}", 500,
     {"Content-Type": TEXT}, "Desk callback header value must be a numeric string"),
    ("no error id", "POST", "greet", call_headers(Desk_Error=None), "{}", 500, {"Content-Type": TEXT},
     "missing Desk-Error header"),
    ("media type with charset", "POST", "greet", call_headers(content_type="application/json; charset=utf-8"), "{}",
     500, {"Content-Type": TEXT}, "content type application/json; charset=utf-8 is not implemented"),
    ("refused, service page", "POST", "plugin:window|set_title", call_headers(), '{"title":"x"}', 200,
     {"Desk-Response": "error", "Content-Type": "application/json"},
     '"Command plugin:window|set_title not allowed by ACL"'),
    # Parsed as JSON only when read to its end.
    ("large JSON body", "POST", "plugin:window|set_title", call_headers(), json.dumps({"title": "x" * 300_000}), 200,
     {"Desk-Response": "error", "Content-Type": "application/json"},
     '"Command plugin:window|set_title not allowed by ACL"'),
    ("unknown, local origin", "POST", "greet", call_headers(origin="http://desk.localhost"), "", 200,
     {"Desk-Response": "error", "Content-Type": "application/json"}, '"Command greet not found"'),
    ("bytes without a media type", "POST", "greet", call_headers(content_type=None), "\x00\x01\x02", 200,
     {"Desk-Response": "error", "Content-Type": "application/json"}, '"Command greet not allowed by ACL"'),
    ("channel fetch without an id", "POST", "plugin:__DESK_CHANNEL__|fetch", call_headers(), "", 200,
     {"Desk-Response": "error", "Content-Type": "application/json"}, '"missing channel id header"'),
    ("channel fetch of an unknown id", "POST", "plugin:__DESK_CHANNEL__|fetch",
     call_headers(Desk_Channel_Id="4242"), "", 200,
     {"Desk-Response": "error", "Content-Type": "application/json"}, '"data not found"'),
]


# Hosts that only begin like the shell's: the network's, never the shell's.
FOREIGN_HOSTS = [
    ("desk under another domain", "http://desk.example.com/"),
    ("ipc under another domain", "http://ipc.anything.example/greet"),
    ("localhost as a subdomain", "http://ipc.localhost.example/x"),
    ("another port", "http://desk.localhost:8080/"),
]
DROPPED_FILE_URL = "file:///C:/users/Public/first%20file.txt"
ALL_SOURCES, DOCUMENTS = 0xFFFFFFFF, 0x1


class Record:
    """The stand-in's record of one run: calls and events, in order."""

    def __init__(self, path):
        self.entries = [json.loads(line) for line in path.read_text(encoding="utf-8").splitlines() if line]

    def calls(self, prefix=""):
        return [e for e in self.entries if "call" in e and e["call"].startswith(prefix)]

    def events(self, name):
        return [e for e in self.entries if e.get("event") == name]

    def first(self, name):
        for i, e in enumerate(self.entries):
            if e.get("call") == name or e.get("event") == name:
                return i, e
        raise AssertionError(f"no {name} in the record")

    def response(self, request_id):
        found = [e for e in self.events("response") if e["id"] == request_id]
        assert len(found) == 1, (request_id, found)
        return found[0]


class StandinRun:
    """The program run once under Wine with the stand-in runtime beside it."""

    def __init__(self, name, lines, exe=None, **env):
        self.folder = wine_session.PREFIX.parent / "standin-runs" / name
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir(parents=True)
        self.record_path = self.folder / "record.jsonl"
        script = self.folder / "script.txt"
        script.write_text("\n".join(["\t".join(map(field, ["record", wine_session.windows_path(self.record_path)]))]
                                    + ["\t".join(map(field, line)) for line in lines]) + "\n", encoding="utf-8")
        exe = wine_session.copy_beside(exe or wine_session.EXE, self.folder / "program",
                                       wine_session.TOOLS / "WebView2Loader.dll")
        self.program = Program(exe=exe, DESK_STANDIN_SCRIPT=wine_session.windows_path(script), **env)

    def finish(self, timeout=90):
        try:
            self.status = self.program.wait(timeout=timeout)
            self.stderr = self.program.error_output()
        finally:
            self.program.close_files()
        self.record = Record(self.record_path) if self.record_path.exists() else Record.__new__(Record)
        if not self.record_path.exists():
            self.record.entries = []
        return self


def run(name, lines, exe=None, **env):
    return StandinRun(name, lines, exe, **env).finish()


def request_line(request_id, method, url, headers, body, wait_ms=""):
    return ["request", request_id, method, url, headers_text(headers), body, str(wait_ms)]


class Webview2Test(unittest.TestCase):
    """One run plays the whole traffic; the failure cases run on their own."""

    @classmethod
    def setUpClass(cls):
        cls.display = wine_session.VirtualDisplay().__enter__()
        cls.display.start_wine_desktop()
        cls.dropped = ["C:\\users\\Public\\first file.txt", "Z:\\tmp\\second.txt"]
        lines = [request_line(case[0], case[1], ipc_url(case[2]), case[3], case[4]) for case in IPC_CASES]
        lines += [
            # The key with its last character changed: nothing answers.
            request_line("wrong key", "POST", ipc_url("greet"), call_headers(key="{wrong-key}"), "{}", 1500),
            request_line("https ipc", "POST", "https://ipc.localhost/greet", call_headers(), "{}"),
            request_line("start page", "GET", "http://desk.localhost/", {}, ""),
            request_line("svg fallback", "GET", "http://desk.localhost/logo.svg", {}, ""),
            *[request_line(case_id, "GET", url, {}, "") for case_id, url in FOREIGN_HOSTS],
            ["message", LOGIN_PAGE, json.dumps({"cmd": "plugin:window|set_title", "callback": 11, "error": 12,
                                                "payload": {"title": "x"}, "options": {},
                                                "__DESK_INVOKE_KEY__": "{key}"})],
            # The same kind of call from the local origin's page: the source URL decides.
            ["message", "http://desk.localhost/index.html", json.dumps({"cmd": "greet", "callback": 21, "error": 22,
                                                                        "payload": {}, "__DESK_INVOKE_KEY__": "{key}"})],
            ["message", LOGIN_PAGE, '{"cmd": 1}', "json"],
            # Text that is not an invocation message: reported in the page's console.
            ["message", LOGIN_PAGE, "{not json"],
            # A wrong key over the message transport: dropped like the scheme's.
            ["message", LOGIN_PAGE, json.dumps({"cmd": "greet", "callback": 31, "error": 32, "payload": {},
                                                "__DESK_INVOKE_KEY__": "{wrong-key}"})],
            ["new-window", "https://example.com/popup"],
            ["navigate", "https://example.org/elsewhere"],
            # A file dropped where the engine's own drop handling took it.
            ["navigate", DROPPED_FILE_URL],
            ["resize", "1100", "750"],
            ["theme", "dark"],
            ["theme", "unset"],
            ["drop", *cls.dropped],
            ["drag-text"],
            ["close"],
            ["pause", "500"],
            ["quit"],
        ]
        cls.main = run("main", lines)
        cls.record = cls.main.record

    @classmethod
    def tearDownClass(cls):
        cls.display.__exit__(None, None, None)

    def test_the_run_ends_when_the_window_closes(self):
        self.assertEqual(self.main.status, 0, self.main.stderr)
        self.assertEqual(self.record.events("playback started")[0]["key_found"], True)
        self.assertEqual(len(self.record.events("playback done")), 1)
        self.assertEqual([c for c in self.record.calls() if c["thread"] != "ui"], [], "every call on the UI thread")

    def test_environment_options(self):
        [query] = self.record.events("GetAvailableCoreWebView2BrowserVersionString")
        self.assertIsNone(query["folder"])
        [created] = self.record.calls("CreateCoreWebView2EnvironmentWithOptions")
        self.assertIsNone(created["folder"], "the installed runtime")
        drive_c = wine_session.PREFIX / "drive_c"
        data_folder = wine_session.local_app_data().relative_to(drive_c) / wine_session.APP_IDENTIFIER
        self.assertEqual(created["user_data_folder"].lower(), ("C:\\" + str(data_folder).replace("/", "\\")).lower())
        self.assertEqual(created["AdditionalBrowserArguments"], BROWSER_ARGUMENTS)
        self.assertEqual(created["TargetCompatibleBrowserVersion"], "143.0.3650.58")
        self.assertRegex(created["Language"], r"^[a-z]{2,3}(-[A-Za-z0-9]+)*$")
        for option, default in DEFAULT_OPTIONS.items():
            if created[option] != "not offered":
                self.assertEqual(created[option], default, option)

    def test_web_view_creation_calls_in_order(self):
        creation = ("ICoreWebView2Environment10.", "ICoreWebView2Environment.CreateCoreWebView2Controller",
                    "ICoreWebView2ControllerOptions", "ICoreWebView2Controller.get_CoreWebView2",
                    "ICoreWebView2_13.get_Profile", "ICoreWebView2Profile.put_", "ICoreWebView2.get_Settings",
                    "ICoreWebView2Settings")
        navigate, _ = self.record.first("ICoreWebView2.Navigate")
        calls = [c for c in self.record.entries[:navigate] if c.get("call", "").startswith(creation)
                 and not re.search(r"Settings\d*\.get_", c["call"])]
        names = [e["call"] for e in calls]
        self.assertEqual(names, [
            "ICoreWebView2Environment10.CreateCoreWebView2ControllerOptions",
            "ICoreWebView2ControllerOptions.put_IsInPrivateModeEnabled",
            "ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions",
            "ICoreWebView2Controller.get_CoreWebView2",
            "ICoreWebView2_13.get_Profile",
            "ICoreWebView2Profile.put_PreferredColorScheme",
            "ICoreWebView2.get_Settings",
            *[name for name, _ in SETTINGS],
        ])
        self.assertEqual(calls[1]["value"], False, "not in private mode")
        self.assertEqual(calls[2]["parent"]["class"], "DESK_WEBVIEW")
        self.assertEqual(calls[2]["parent"]["client"], [0, 0, 1280, 800])
        self.assertEqual(calls[5]["value"], "LIGHT", "Wine's theme is light")
        self.assertEqual([c["value"] for c in calls[7:]], [value for _, value in SETTINGS])
        self.assertEqual([c for c in self.record.calls() if "ICoreWebView2Settings3" in c["call"] or
                          "UserAgent" in c["call"] or "DefaultBackgroundColor" in c["call"]], [])

    def test_hooks_and_scripts_are_in_place_before_the_first_navigation(self):
        navigate, _ = self.record.first("ICoreWebView2.Navigate")
        before = [e["call"] for e in self.record.entries[:navigate] if "call" in e]
        for hook in ("WebResourceRequested", "WebMessageReceived", "NewWindowRequested", "NavigationStarting",
                     "WindowCloseRequested"):
            self.assertIn(f"ICoreWebView2.add_{hook}", before)
        # Every request whose URL begins with http://N., of any kind, workers' included.
        filters = [(c["uri"], c["context"], c["source_kinds"])
                   for c in self.record.calls("ICoreWebView2_22.AddWebResourceRequestedFilterWithRequestSourceKinds")]
        self.assertEqual(sorted(filters), [("http://desk.localhost/*", 0, ALL_SOURCES),
                                           ("http://ipc.localhost/*", 0, ALL_SOURCES)])
        scripts = [c["script"] for c in self.record.calls("ICoreWebView2.AddScriptToExecuteOnDocumentCreated")]
        self.assertGreaterEqual(len(scripts), 6)
        self.assertIn("chrome.webview.postMessage", scripts[0], "window.ipc first, the windows flavour")
        self.assertIn("isDesk", scripts[1])
        self.assertIn("'\"windows\"'", scripts[2], "the transport script, rendered for windows")
        self.assertIn('"main"', scripts[3], "the metadata script")
        path_group = [script for script in scripts if "plugins.path" in script]
        self.assertEqual(len(path_group), 1)
        self.assertIn(r"""sep: JSON.parse('"\\\\"')""", path_group[0], "the Windows separator")
        self.assertIn("""delimiter: JSON.parse('";"')""", path_group[0])
        self.assertEqual(self.record.calls("ICoreWebView2.Navigate")[0]["uri"], LOGIN_PAGE)
        last_script, _ = max((i, e) for i, e in enumerate(self.record.entries)
                             if e.get("call") == "ICoreWebView2.AddScriptToExecuteOnDocumentCreated")
        self.assertLess(last_script, navigate)
        [bounds] = self.record.calls("ICoreWebView2Controller.put_Bounds")[:1]
        self.assertEqual(bounds["value"], bounds["parent_client"], "the engine fills its host window")
        self.assertIn("ICoreWebView2Controller.MoveFocus", before, "the focus goes to the engine")

    def test_ipc_requests(self):
        for case_id, _, _, _, _, status, headers, body in IPC_CASES:
            with self.subTest(case_id):
                response = self.record.response(case_id)
                self.assertTrue(response["answered"], response)
                self.assertEqual(response["status"], status)
                got = dict((name, value) for name, value in response["headers"])
                self.assertEqual({name: got.get(name) for name in {**IPC_ALLOWED, **headers}}, {**IPC_ALLOWED, **headers})
                self.assertEqual(bytes.fromhex(response["body"]).decode(), body)

    def test_calls_with_a_wrong_key_get_no_answer_and_one_stderr_line_each(self):
        response = self.record.response("wrong key")
        self.assertFalse(response["answered"], response)
        self.assertEqual(self.record.events("late completion"), [])
        # One line for the scheme's call, one for the posted message's.
        lines = [line for line in self.main.stderr.splitlines() if "__DESK_INVOKE_KEY__" in line]
        self.assertEqual(len(lines), 2, self.main.stderr)
        [sent] = [dict(e["headers"]) for e in self.record.events("request") if e["id"] == "wrong key"]
        transport = next(c["script"] for c in self.record.calls("ICoreWebView2.AddScriptToExecuteOnDocumentCreated")
                         if "const KEY = JSON.parse('" in c["script"])
        key = re.search(r"""const KEY = JSON\.parse\('"([^"]*)"'\)""", transport).group(1)
        self.assertEqual(len(sent["Desk-Invoke-Key"]), len(key))
        self.assertNotEqual(sent["Desk-Invoke-Key"], key)
        self.assertIn(sent["Desk-Invoke-Key"], lines[0], "the value received")
        self.assertNotIn(key, self.main.stderr, "never the run's key")

    def test_only_the_shells_own_hosts_are_intercepted(self):
        # The https form is the network's too while the setting is off.
        for case_id in ["https ipc"] + [case[0] for case in FOREIGN_HOSTS]:
            with self.subTest(case_id):
                response = self.record.response(case_id)
                self.assertEqual((response["answered"], response.get("network")), (False, True))

    def test_reply_bodies_are_agile(self):
        bodies = [r for r in self.record.events("response") if r.get("answered") and r["body_agile"] is not None]
        self.assertGreater(len(bodies), 5)
        self.assertEqual([r["id"] for r in bodies if not r["body_agile"]], [], "read off the UI thread as they are")

    def test_local_origin_serves_the_start_page(self):
        page = (pathlib.Path(__file__).resolve().parents[2] / "www" / "index.html").read_bytes()
        for request_id, media_type in (("start page", "text/html"), ("svg fallback", "image/svg+xml")):
            with self.subTest(request_id):
                response = self.record.response(request_id)
                self.assertEqual(response["status"], 200)
                self.assertEqual(dict(response["headers"]),
                                 {"Content-Type": media_type, "Access-Control-Allow-Origin": SERVICE_ORIGIN})
                self.assertEqual(bytes.fromhex(response["body"]), page)

    def test_posted_message_is_answered_by_script(self):
        scripts = [c["script"] for c in self.record.calls("ICoreWebView2.ExecuteScript")]
        refusal = [s for s in scripts if s.startswith("window.__DESK_INTERNALS__.runCallback(12,")]
        self.assertEqual(len(refusal), 1, scripts)
        self.assertRegex(refusal[0], r'^window\.__DESK_INTERNALS__\.runCallback\(12, ?"Command plugin:window\|set_title '
                                     r'not allowed by ACL"\)$')
        local = [s for s in scripts if s.startswith("window.__DESK_INTERNALS__.runCallback(22,")]
        self.assertEqual(len(local), 1, scripts)
        self.assertRegex(local[0], r'^window\.__DESK_INTERNALS__\.runCallback\(22, ?"Command greet not found"\)$')
        unreadable = [s for s in scripts if s.startswith("console.error(")]
        self.assertEqual(len(unreadable), 1, scripts)
        # The JSON object that is not a string is ignored, and the call with a
        # wrong key gets nothing: no other script.
        self.assertEqual(len([s for s in scripts if "runCallback" in s or "console.error" in s]), 3, scripts)

    def test_new_window_is_handled_and_nothing_opens(self):
        [request] = self.record.events("new window")
        self.assertEqual((request["handled"], request["opened"]), (True, False))

    def test_navigation_proceeds_except_to_a_file(self):
        navigations = self.record.events("navigation")
        self.assertEqual([(n["uri"], n["cancelled"]) for n in navigations],
                         [(LOGIN_PAGE, False), ("https://example.org/elsewhere", False), (DROPPED_FILE_URL, True)])

    def test_engine_follows_the_window_size_and_the_system_theme(self):
        bounds = self.record.calls("ICoreWebView2Controller.put_Bounds")
        self.assertEqual(bounds[-1]["value"], bounds[-1]["parent_client"], "the engine fills its host after a resize")
        self.assertNotEqual(bounds[-1]["value"], bounds[0]["value"])
        schemes = [c["value"] for c in self.record.calls("ICoreWebView2Profile.put_PreferredColorScheme")]
        self.assertEqual(schemes, ["LIGHT", "DARK", "LIGHT"], "creation, then the app mode's two changes")

    def test_file_drops_are_taken_by_the_shell(self):
        [created] = self.record.events("controller completed")
        self.assertEqual(created["engine_drop_target"], "0x00000000", "the engine had its own drop target")
        drags = self.record.events("drag")
        self.assertEqual([d["files"] for d in drags], [True, False])
        self.assertFalse(any(d["target_is_engine"] for d in drags), "the engine's own drop target was replaced")
        steps = [(s["step"], s["result"], s.get("effect")) for s in self.record.events("drag step")]
        copy, none = 1, 0
        self.assertEqual(steps[:3], [("enter", "0x00000000", copy), ("over", "0x00000000", copy),
                                     ("drop", "0x00000000", copy)])
        self.assertEqual(steps[3:5], [("enter", "0x00000000", none), ("over", "0x00000000", none)],
                         "a drag without files is not taken")
        self.assertEqual(self.record.events("engine drop target"), [])
        self.assertEqual(self.record.calls("ICoreWebView2Controller4.put_AllowExternalDrop"), [],
                         "every engine window was taken over")

    def test_page_close_request_removes_only_the_web_view(self):
        close, _ = self.record.first("close requested by the page")
        destroyed, _ = self.record.first("engine window destroyed")
        closing, quit = self.record.first("closing the window")
        self.assertLess(close, destroyed)
        self.assertLess(destroyed, closing)
        self.assertTrue(quit["window_alive"], "the main window stays after the page's request")


class Webview2FailureTest(wine_session.WineDesktopTest):
    def test_failures_end_with_101_and_their_text(self):
        # The system's message for the HRESULT follows "WebView2 error: ";
        # these are Wine's wordings (Windows says "Access is denied." and
        # "Unspecified error").
        access_denied, call_failed = FAILED_TO_CREATE + "Access denied.", FAILED_TO_CREATE + "Call failed."
        cases = [
            ("failing setter", [["fail", "ICoreWebView2Settings.put_AreDevToolsEnabled", E_ACCESSDENIED]], access_denied),
            ("failing environment", [["complete", "CreateCoreWebView2EnvironmentWithOptions", E_FAIL]], call_failed),
            ("environment refused at once", [["fail", "CreateCoreWebView2EnvironmentWithOptions", E_ACCESSDENIED]],
             access_denied),
            ("failing controller", [["complete", "ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions",
                                     E_FAIL]], call_failed),
            # A page script the engine could not register: the first page would come up without the bridge.
            ("failing script registration", [["complete", ADD_SCRIPT, E_ACCESSDENIED]], access_denied),
            ("script refused at once", [["fail", ADD_SCRIPT, E_FAIL]], call_failed),
        ]
        for name, lines, text in cases:
            with self.subTest(name):
                result = run(name.replace(" ", "-"), lines)
                self.assertEqual(result.status, 101, result.stderr)
                self.assertIn(text, result.stderr)
                self.assertNotIn("Could not find the webview runtime", result.stderr, "no dialog: a runtime is there")
                self.assertEqual(result.record.calls("ICoreWebView2.Navigate"), [], "no page is loaded")

    def test_a_runtime_without_the_newer_interfaces(self):
        # Plain controller creation, no profile, and the settings the runtime lacks skipped.
        result = run("older-runtime", [["lacks", "ICoreWebView2Environment10"], ["lacks", "ICoreWebView2Settings9"],
                                       ["lacks", "ICoreWebView2_22"], ["lacks", "ICoreWebView2_13"],
                                       request_line("start page", "GET", "http://desk.localhost/", {}, ""), ["quit"]])
        self.assertEqual(result.status, 0, result.stderr)
        names = [c["call"] for c in result.record.calls()]
        self.assertIn("ICoreWebView2Environment.CreateCoreWebView2Controller", names)
        self.assertNotIn("ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions", names)
        self.assertNotIn("ICoreWebView2Settings9.put_IsNonClientRegionSupportEnabled", names)
        self.assertNotIn("ICoreWebView2_13.get_Profile", names)
        self.assertIn("ICoreWebView2Settings6.put_IsSwipeNavigationEnabled", names)
        filters = [(c["uri"], c["context"]) for c in result.record.calls("ICoreWebView2.AddWebResourceRequestedFilter")]
        self.assertEqual(sorted(filters), [("http://desk.localhost/*", 0), ("http://ipc.localhost/*", 0)])
        self.assertEqual(result.record.response("start page")["status"], 200)

    def test_page_scripts_are_registered_in_order_before_the_first_page(self):
        # The runtime registers each script later; here each takes 300 ms.
        result = run("delayed-scripts", [["delay", ADD_SCRIPT, "300"], ["quit"]])
        self.assertEqual(result.status, 0, result.stderr)
        added = result.record.calls(ADD_SCRIPT)
        registered = result.record.events("script registered")
        self.assertGreaterEqual(len(added), 6)
        self.assertEqual([e["id"] for e in registered], [str(i + 1) for i in range(len(added))])
        navigate, _ = result.record.first("ICoreWebView2.Navigate")
        last_registered = max(i for i, e in enumerate(result.record.entries) if e.get("event") == "script registered")
        self.assertLess(last_registered, navigate)

    def test_an_answer_written_on_another_thread_completes_on_the_ui_thread(self):
        # The program's own pages are answered at once; a test program of the
        # engine layer answers its "ipc" scheme from a thread of its own.
        result = run("threaded-reply", [request_line("threaded", "POST", ipc_url("x"), {}, "{}"), ["quit"]],
                     exe=wine_session.TOOLS / "desk_threaded_reply_check.exe")
        self.assertEqual(result.status, 0, result.stderr)
        response = result.record.response("threaded")
        self.assertEqual((response["answered"], response["how"], response["status"]), (True, "deferral", 200))
        self.assertEqual(bytes.fromhex(response["body"]), b"answered from another thread: POST")
        self.assertEqual([c for c in result.record.calls() if c["thread"] != "ui"], [])
        self.assertEqual(len(result.record.calls("ICoreWebView2Deferral.Complete")), 1)


def invoke(callback):
    """A refused call posted by the service's page; its answer goes to error id callback + 1."""
    return json.dumps({"cmd": "plugin:window|set_title", "callback": callback, "error": callback + 1,
                       "payload": {"title": "x"}, "options": {}, "__DESK_INVOKE_KEY__": "{key}"})


def answered_errors(record):
    """The error ids the shell answered by script, in order."""
    found = [re.match(r"window\.__DESK_INTERNALS__\.runCallback\((\d+),", c["script"])
             for c in record.calls("ICoreWebView2.ExecuteScript")]
    return [int(m.group(1)) for m in found if m]


def reload_address(page):
    """The address the Reload button of one of the shell's pages loads: the
    button's data-address as the page's script reads it (and nothing of the
    address became markup)."""
    class Buttons(html.parser.HTMLParser):
        def __init__(self):
            super().__init__()
            self.addresses, self.tags = [], []

        def handle_starttag(self, tag, attrs):
            self.tags.append(tag)
            attrs = dict(attrs)
            if tag == "button" and attrs.get("id") == "reload":
                self.addresses.append(attrs.get("data-address"))

    buttons = Buttons()
    buttons.feed(page)
    assert "location.replace(reload.dataset.address)" in page, page
    assert buttons.tags.count("script") == 1 and "img" not in buttons.tags, buttons.tags
    assert len(buttons.addresses) == 1, page
    return buttons.addresses[0]


class Webview2ProcessFailureTest(wine_session.WineDesktopTest):
    """The engine's processes failing under the page, as Microsoft's
    process-model pages describe it: a renderer that exits (the engine shows
    its error page in a new one) or hangs is reloaded once; after that an
    exited one is left on the engine's page, and a hung one gets the shell's
    own page with a Reload button in its place; a failed browser process
    closes the web view for good, so the window gets a new one from a new
    environment."""

    def test_process_failures(self):
        pause, quit_ = ["pause", "300"], ["quit"]
        hang = ["process-failed", "unresponsive"]
        controller = "ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions"
        # An address whose query needs escaping in the shell's page.
        inbox = SERVICE_ORIGIN + "/inbox?a=1&b=<2>&c='3'"
        # name, script, status, reloads, error ids answered, environments made,
        # the addresses the shell's pages for a hung renderer stand for, in order
        cases = [
            ("renderer exits once", [["process-failed", "render-exited"], pause,
                                     ["message", LOGIN_PAGE, invoke(51)], pause, quit_], 0, 1, [52], 1, []),
            ("renderer exits twice", [["process-failed", "render-exited"], pause,
                                      ["process-failed", "render-exited"], pause, quit_], 0, 1, [], 1, []),
            ("renderer hangs twice", [hang, pause, hang, pause, quit_], 0, 1, [], 1, [LOGIN_PAGE]),
            # Reported once more after the shell's page came (its origin is about:blank).
            ("renderer hang reported over the shells page", [hang, pause, hang, pause, hang, pause, quit_], 0, 1, [],
             1, [LOGIN_PAGE, LOGIN_PAGE]),
            # The user presses the page's Reload (the address loaded in its
            # place), the page answers calls again, and hangs once more.
            ("renderer hangs again after the page's reload",
             [["navigate", inbox], pause, hang, pause, hang, pause, ["navigate", inbox], pause,
              ["message", inbox, invoke(81)], pause, hang, pause, quit_], 0, 1, [82], 1, [inbox, inbox]),
            ("a frame's renderer exits", [["process-failed", "frame-exited"], pause, quit_], 0, 1, [], 1, []),
            ("browser exits", [["browser-exit"], ["message", LOGIN_PAGE, invoke(61)], pause, quit_], 0, 0, [62], 2,
             []),
            ("new web view fails", [["complete", controller, E_FAIL, "2"], ["browser-exit"]], 101, 0, [], 2, []),
            # A runtime without BrowserProcessExited: the failure itself says the web view is gone.
            ("browser exits, older runtime", [["lacks", "ICoreWebView2Environment5"], ["browser-exit"],
                                              ["message", LOGIN_PAGE, invoke(71)], pause, quit_], 0, 0, [72], 2, []),
        ]
        for name, lines, status, reloads, answered, environments, stopped in cases:
            with self.subTest(name):
                result = run(name.replace(" ", "-").replace("'", ""), lines)
                self.assertEqual(result.status, status, result.stderr)
                record = result.record
                self.assertEqual(len(record.calls("ICoreWebView2.Reload")), reloads)
                self.assertEqual(answered_errors(record), answered)
                pages = [c["html"] for c in record.calls("ICoreWebView2.NavigateToString")]
                self.assertEqual([reload_address(page) for page in pages], stopped)
                if stopped:
                    # Each came up as a document of its own, in place of the hung one.
                    shown = [e for e in record.events("navigation") if e["uri"] == "about:blank"]
                    self.assertEqual(len(shown), len(stopped))
                    self.assertFalse(any(e["cancelled"] for e in shown))
                made = record.calls("CreateCoreWebView2EnvironmentWithOptions")
                self.assertEqual(len(made), environments)
                if environments == 1:
                    continue
                # The same data folder, and only once the old browser process has let go of it.
                self.assertEqual(made[0]["user_data_folder"], made[1]["user_data_folder"])
                if record.calls("ICoreWebView2Environment5.add_BrowserProcessExited"):
                    exited, _ = record.first("browser process exited")
                    second = [i for i, e in enumerate(record.entries)
                              if e.get("call") == "CreateCoreWebView2EnvironmentWithOptions"][1]
                    self.assertLess(exited, second)
                if status == 101:
                    self.assertIn(FAILED_TO_CREATE + "Call failed.", result.stderr)
                    continue
                self.assertEqual(result.stderr, "")
                self.assertEqual(len(record.calls(controller)), 2)
                self.assertEqual([c["uri"] for c in record.calls("ICoreWebView2.Navigate")], [LOGIN_PAGE, LOGIN_PAGE])
                scripts = [c["script"] for c in record.calls(ADD_SCRIPT)]
                self.assertEqual(scripts[:len(scripts) // 2], scripts[len(scripts) // 2:], "every page script again")
                filters = [(c["call"], c["uri"]) for c in record.calls() if ".AddWebResourceRequestedFilter" in c["call"]]
                self.assertTrue(filters)
                self.assertEqual(filters[:len(filters) // 2], filters[len(filters) // 2:], "every filter again")
                handlers = [c["call"] for c in record.calls("ICoreWebView2.add_")]
                self.assertEqual(handlers[:len(handlers) // 2], handlers[len(handlers) // 2:], "every handler again")


class Webview2ReentrancyTest(wine_session.WineDesktopTest):
    """Two windows on data folders of their own (a test build of the program
    with a second window, "Second"); the second one's environment is slow to
    come, and windows are closed while the shell waits for it."""

    def test_windows_closed_while_an_environment_is_made(self):
        two_windows = wine_session.TOOLS / "desk_two_windows_check.exe"
        # name, delay of the second environment (ms), steps played into the first web view, environments completed
        cases = [
            # The second window gets its web view after the first one has gone; closing it ends the run.
            ("first closed meanwhile", 2000, [["quit"], ["await-view"], ["quit"]], 2),
            # Both go while the shell waits: the wait gives up, long before the environment would come.
            ("both closed meanwhile", 30000, [["close-window", "Second"], ["pause", "300"], ["quit"]], 1),
        ]
        for name, delay, steps, environments in cases:
            with self.subTest(name):
                started = StandinRun(name.replace(" ", "-"),
                                     [["delay", "CreateCoreWebView2EnvironmentWithOptions", str(delay), "2"], *steps],
                                     exe=two_windows)
                result = started.finish(timeout=25)
                self.assertEqual(result.status, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                folders = [c["user_data_folder"] for c in result.record.calls("CreateCoreWebView2EnvironmentWithOptions")]
                self.assertEqual(len(folders), 2)
                self.assertTrue(folders[1].lower().endswith("\\second-profile"), folders)
                self.assertEqual(len(result.record.events("environment completed")), environments)


CONTROLLER_DUTIES = ("ICoreWebView2Controller.MoveFocus", "ICoreWebView2Controller.NotifyParentWindowPositionChanged",
                     "ICoreWebView2Controller.put_IsVisible", "ICoreWebView2Controller.put_Bounds")


class Webview2HostTest(wine_session.WineDesktopTest):
    """What a host owes its controllers, and the engine layer's settings the
    product's window does not use, each in a run of its own."""

    def test_window_messages_reach_the_controller(self):
        # step, the controller calls it makes, in order (put_Bounds with the client area).
        table = [
            (["move", "200", "150"], [("NotifyParentWindowPositionChanged", None)]),
            (["minimise"], [("put_IsVisible", False)]),
            (["restore"], [("put_IsVisible", True), ("put_Bounds", "client"), ("MoveFocus", None)]),
            (["activate-other"], []),
            (["activate"], [("MoveFocus", None)]),
        ]
        result = run("window-duties", [step for step, _ in table] + [["quit"]])
        self.assertEqual(result.status, 0, result.stderr)
        entries = result.record.entries
        starts = [i for i, e in enumerate(entries) if e.get("event") == "window step"] + [len(entries)]
        self.assertEqual(len(starts), len(table) + 1)
        for (step, expected), begin, end in zip(table, starts, starts[1:]):
            with self.subTest(step[0]):
                calls = [e for e in entries[begin:end] if e.get("call") in CONTROLLER_DUTIES]
                got = []
                for call in calls:
                    name = call["call"].split(".")[1]
                    if name == "put_Bounds":
                        self.assertEqual(call["value"], call["parent_client"], "the client area's bounds")
                        self.assertGreater(call["value"][2] * call["value"][3], 0, "never empty bounds")
                    got.append((name, "client" if name == "put_Bounds" else call.get("value")))
                self.assertEqual(got, expected)
        done = {e["step"]: e for e in result.record.events("window step done")}
        self.assertTrue(done["minimise"]["iconic"])
        self.assertEqual(done["activate-other"]["focus"], "DESK_STANDIN_OTHER")
        self.assertEqual(done["activate"]["focus"], "DESK_STANDIN_ENGINE", "typing reaches the page at once")

    def test_a_web_view_made_while_the_window_is_minimised(self):
        # The browser process fails while the window is minimised: the new
        # web view's host comes with the minimised window's empty client area.
        result = run("minimised-replacement", [["minimise"], ["browser-exit"], ["pause", "500"], ["restore"],
                                               ["pause", "300"], ["quit"]])
        self.assertEqual(result.status, 0, result.stderr)
        entries = result.record.entries
        second = [i for i, e in enumerate(entries)
                  if e.get("call") == "ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions"][1]
        restore = next(i for i, e in enumerate(entries) if e.get("event") == "window step" and e["step"] == "restore")
        duties = [(i, e) for i, e in enumerate(entries) if e.get("call") in CONTROLLER_DUTIES]
        for _, call in duties:
            if call["call"].endswith("put_Bounds"):
                self.assertGreater(call["value"][2] * call["value"][3], 0, "never empty bounds")
        named = lambda calls: [(c["call"].split(".")[1], c.get("value")) for _, c in calls]
        self.assertEqual(named([d for d in duties if second < d[0] < restore]), [("put_IsVisible", False)])
        after = named([d for d in duties if d[0] > restore])
        self.assertEqual([name for name, _ in after], ["put_IsVisible", "put_Bounds", "MoveFocus"], after)
        self.assertEqual(after[0][1], True)

    def test_external_drops_off_where_the_engine_keeps_its_drop_target(self):
        # The engine's browser process makes a window inside the host later,
        # with its own drop target, which the shell cannot replace.
        result = run("browser-window", [["browser-window"], ["pause", "300"], ["quit"]])
        self.assertEqual(result.status, 0, result.stderr)
        [window] = result.record.events("browser window")
        self.assertEqual((window["appeared"], window["other_process"]), (True, True))
        switched = result.record.calls("ICoreWebView2Controller4.put_AllowExternalDrop")
        self.assertEqual([c["value"] for c in switched], [False])
        # Not at the start, where every window was taken: when the new one came.
        self.assertLess(result.record.first("playback started")[0], result.record.first(switched[0]["call"])[0])

    def test_engine_settings_on_one_environment(self):
        # One web view per background colour (RRGGBBAA), all on one
        # environment, with the custom schemes at https://N.localhost/.
        alphas = [(0, 0), (1, 0), (128, 255), (254, 255), (255, 255)]
        backgrounds = ",".join(f"FF8000{alpha:02X}" for alpha, _ in alphas)
        result = run("engine-settings", [
            request_line("https ipc", "POST", "https://ipc.localhost/greet", {}, "{}"),
            request_line("http ipc", "POST", "http://ipc.localhost/greet", {}, "{}"),
            request_line("https desk elsewhere", "GET", "https://desk.example.com/", {}, ""),
            ["worker-request", "service worker", "https://desk.localhost/sw.js"],
            ["quit"],
        ], exe=wine_session.TOOLS / "desk_threaded_reply_check.exe", DESK_CHECK_BACKGROUNDS=backgrounds,
            DESK_CHECK_HTTPS="1")
        self.assertEqual(result.status, 0, result.stderr + "".join(open(result.folder / "record.jsonl").readlines()[-5:]))
        # The runtime takes alpha 0 or 255 only: each colour went in with the nearer one.
        colours = result.record.calls("ICoreWebView2ControllerOptions3.put_DefaultBackgroundColor")
        self.assertEqual([(c["rgba"], c["result"]) for c in colours],
                         [([255, 128, 0, rounded], "0x00000000") for _, rounded in alphas])
        created = result.record.calls("ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions")
        self.assertEqual([c["background"][3] for c in created], [rounded for _, rounded in alphas])
        # Only the first web view asks for its workers' requests.
        filters = [(c["uri"], c["source_kinds"])
                   for c in result.record.calls("ICoreWebView2_22.AddWebResourceRequestedFilterWithRequestSourceKinds")]
        self.assertEqual(sorted(filters), sorted(
            [("https://desk.localhost/*", ALL_SOURCES), ("https://ipc.localhost/*", ALL_SOURCES)] +
            [("https://desk.localhost/*", DOCUMENTS), ("https://ipc.localhost/*", DOCUMENTS)] * (len(alphas) - 1)))
        [worker] = result.record.events("worker request")
        self.assertEqual((worker["web_views"], worker["raised"], worker["answered"]), (5, 1, 1))
        self.assertEqual(result.record.response("https ipc")["status"], 200)
        for case_id in ("http ipc", "https desk elsewhere"):
            self.assertEqual(result.record.response(case_id).get("network"), True, case_id)


if __name__ == "__main__":
    unittest.main()
