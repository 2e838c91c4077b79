#!/usr/bin/env python3
"""End-to-end tests of what the Linux shell adds over the bare engine for
downloads and permission requests: the download folder and its indicator,
the permission prompt and the answers it remembers.

Run like e2e_test.py (inside a virtual display, ctest names the group). The
shell runs with --ui-dump, so the test can read what its windows show.
"""
import json
import os
import signal
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path
from urllib.parse import parse_qs, urlparse

from e2e_test import SHELL, TIMEOUT, X11_TOOL, ServiceTest, find_windows, geometry, press, run, wait_until


class Steps:
    """Actions for the steps page, queued on the service: the page fetches
    /step?n=<done> and runs what it gets, then reports its result."""

    def __init__(self, service):
        self.service = service
        self.steps = []
        service.routes["/step"] = self._answer

    def _answer(self, handler):
        n = int(parse_qs(urlparse(handler.path).query).get("n", ["0"])[0])
        step = self.steps[n] if n < len(self.steps) else {}
        handler._send(200, json.dumps(step).encode(), "application/json")

    def queue(self, action, report, **arg):
        self.steps.append({"action": action, "report": report, "arg": arg})

    def run(self, action, report, **arg):
        self.queue(action, report, **arg)
        return self.service.wait_report(report)


def ui_text(shell, dump):
    """What the shell's windows show now (see --ui-dump in e2e_shell.cpp)."""
    dump.unlink(missing_ok=True)
    shell.process.send_signal(signal.SIGHUP)
    if not wait_until(dump.exists, interval=0.05):
        raise AssertionError(f"no UI dump (status {shell.process.poll()}); stderr:\n" + shell.stderr())
    return dump.read_text()


def wait_ui(shell, dump, accept, what):
    deadline = time.monotonic() + TIMEOUT
    while True:
        text = ui_text(shell, dump)
        if accept(text):
            return text
        if time.monotonic() > deadline:
            raise AssertionError(f"the window never showed {what}; it shows:\n{text}")
        time.sleep(0.2)


def wait_files(folder, names):
    present = lambda: sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []
    if not wait_until(lambda: set(names) <= set(present())):
        raise AssertionError(f"expected {sorted(names)} in {folder}, found {present()}")


def download_rows(text):
    """The main window's labels: each download row's name, then its status."""
    main = text.split("window ")[1] if "window " in text else ""
    labels = [line[len("  label "):] for line in main.splitlines() if line.startswith("  label ")]
    return labels


class DownloadsTest(ServiceTest):
    def serve_files(self):
        def file(body, headers=()):
            def answer(handler):
                handler._send(200, body, "application/octet-stream", headers)
            return answer

        def broken(handler):
            # Promises a megabyte and sends a kilobyte before hanging up.
            handler.send_response(200)
            handler.send_header("Content-Type", "application/octet-stream")
            handler.send_header("Content-Disposition", 'attachment; filename="broken.bin"')
            handler.send_header("Content-Length", str(1 << 20))
            handler.end_headers()
            handler.wfile.write(b"x" * 1024)
            handler.wfile.flush()
            handler.close_connection = True

        self.service.routes.update({
            "/files/report-1": file(b"first"),
            "/files/report-2": file(b"second", [("Content-Disposition", 'attachment; filename="report.txt"')]),
            "/files/escape": file(b"outside?", [("Content-Disposition", 'attachment; filename="../../escape.txt"')]),
            "/files/broken": broken,
        })

    def allow_multiple_downloads(self):
        """An answer remembered by an earlier run: this site may download
        more than one file without a click."""
        self.home.data_folder.mkdir(parents=True)
        site = f"http://127.0.0.1:{self.service.port}"
        (self.home.data_folder / "permissions.json").write_text(
            json.dumps({"version": 1, "sites": {site: {"multiple-downloads": "allow"}}}))

    def test_downloads_land_in_the_download_folder_under_free_names(self):
        self.serve_files()
        self.allow_multiple_downloads()
        steps = Steps(self.service)
        dump = self.home.root / "ui.txt"
        folder = self.home.root / "Downloads"
        shell = self.start("steps.html", extra_args=["--ui-dump", str(dump)])
        before = steps.run("state", "before")
        self.assertFalse(folder.exists())

        # A link with the download attribute, then an attachment of the same
        # name reached by navigation, a name that tries to leave the folder,
        # and a download that breaks off.
        steps.run("click", "click-1", url="/files/report-1", name="report.txt")
        wait_files(folder, ["report.txt"])
        steps.run("navigate", "navigate-2", url="/files/report-2")
        wait_files(folder, ["report.txt", "report (1).txt"])
        steps.run("click", "click-3", url="/files/escape")
        wait_files(folder, ["report.txt", "report (1).txt", "escape.txt"])
        steps.run("click", "click-4", url="/files/broken")
        text = wait_ui(shell, dump, lambda t: "broken.bin" in t and "Failed" in t, "the failed download")

        after = steps.run("state", "after")
        self.assertEqual((after["token"], after["href"]), (before["token"], before["href"]),
                         "no download navigated the page away")
        self.assertEqual({p.name: p.read_bytes() for p in folder.iterdir()},
                         {"report.txt": b"first", "report (1).txt": b"second", "escape.txt": b"outside?"},
                         "no partial file and nothing under the broken download's name")
        self.assertFalse((self.home.root / "escape.txt").exists())

        rows = download_rows(text)
        for name, status in (("report.txt", "Done, 5 bytes"), ("report (1).txt", "Done, 6 bytes"),
                             ("escape.txt", "Done, 8 bytes"), ("broken.bin", "Failed: ")):
            with self.subTest(name):
                self.assertIn(name, rows)
                self.assertTrue(rows[rows.index(name) + 1].startswith(status), rows)
        self.assertEqual(text.count("  button Open\n"), 3, text)
        self.assertEqual(text.count("  button Show in folder\n"), 3, text)
        self.assertEqual(shell.terminate(), 0)

    def test_a_download_goes_on_after_its_window_closes(self):
        # The second window's first address is a download that takes a few
        # seconds; its window closes while it runs, the main window stays.
        size, chunk = 48 * 1024, 1024

        def slow(handler):
            handler.send_response(200)
            handler.send_header("Content-Type", "application/octet-stream")
            handler.send_header("Content-Disposition", 'attachment; filename="slow.bin"')
            handler.send_header("Content-Length", str(size))
            handler.end_headers()
            for _ in range(size // chunk):
                handler.wfile.write(b"y" * chunk)
                handler.wfile.flush()
                time.sleep(0.05)

        self.service.routes["/files/slow"] = slow
        folder = self.home.root / "Downloads"
        slow_url = f"http://127.0.0.1:{self.service.port}/files/slow"
        shell = self.start("steps.html", extra_args=["--second-window", slow_url])
        wait_files(folder, ["slow.bin.part"])
        [second] = find_windows(name="Second")
        shell.close_window(second)
        wait_files(folder, ["slow.bin"])
        self.assertIsNone(shell.process.poll(), "the shell still runs; stderr:\n" + shell.stderr())
        self.assertEqual({p.name: p.stat().st_size for p in folder.iterdir()}, {"slow.bin": size})
        self.assertEqual(shell.terminate(), 0)
        warnings = shell.stderr()
        self.assertFalse("CRITICAL" in warnings or "WARNING" in warnings, "no widget of the closed window is used: "
                         + warnings[:1000])

    def test_a_page_downloads_one_file_without_a_click_and_asks_before_more(self):
        release = threading.Event()

        def held(name):
            def answer(handler):
                # A kilobyte now (enough for the engine to look at), the
                # other once the test lets it go.
                handler.send_response(200)
                handler.send_header("Content-Type", "application/octet-stream")
                handler.send_header("Content-Disposition", f'attachment; filename="{name}"')
                handler.send_header("Content-Length", "2048")
                handler.end_headers()
                handler.wfile.write(b"x" * 1024)
                handler.wfile.flush()
                release.wait(TIMEOUT)
                handler.wfile.write(b"y" * 1024)
            return answer

        names = [f"file-{n}.bin" for n in range(1, 7)]
        self.service.routes.update({"/files/" + name: held(name) for name in names})
        steps = Steps(self.service)
        dump = self.home.root / "ui.txt"
        folder = self.home.root / "Downloads"
        shell = self.start("steps.html", extra_args=["--ui-dump", str(dump)])
        try:
            steps.run("downloadAll", "download-all", urls=["/files/" + name for name in names])
            # Before: all six went ahead unasked.
            [dialog] = find_windows(name="Downloads")
            text = wait_ui(shell, dump, lambda t: "window Downloads" in t, "the prompt")
            self.assertIn(f"  label 127.0.0.1:{self.service.port} wants to download multiple files\n", text)
            self.assertEqual({p.name.split(".")[0] for p in folder.iterdir()}, {"file-1"},
                             "only the first download is being saved meanwhile")
            run(["xdotool", "windowfocus", "--sync", str(dialog)])
            time.sleep(0.6)  # the buttons take nothing for the first half second
            run(["xdotool", "key", "--window", str(dialog), "alt+a"])

            # Six running: the newest four rows and a count of the rest.
            text = wait_ui(shell, dump, lambda t: "More downloads running: 2" in t, "the count of hidden rows")
            self.assertEqual(text.count("  button Cancel\n"), 4, text)
        finally:
            release.set()
        wait_files(folder, names)
        self.assertEqual({p.name: p.read_bytes() for p in folder.iterdir()}, {name: b"x" * 1024 + b"y" * 1024 for name in names})
        stored = json.loads((self.home.data_folder / "permissions.json").read_text())
        self.assertEqual(stored["sites"][f"http://127.0.0.1:{self.service.port}"], {"multiple-downloads": "allow"})
        self.assertEqual(shell.terminate(), 0)

    def test_opening_a_file_that_runs_programs_asks_first(self):
        # No extension to tell by: the desktop types it by its first bytes
        # (the names are the unit tests' table).
        self.service.routes["/files/setup"] = lambda handler: handler._send(
            200, b"#!/bin/sh\necho installed\n", "application/octet-stream",
            [("Content-Disposition", 'attachment; filename="setup"')])
        steps = Steps(self.service)
        dump = self.home.root / "ui.txt"
        shell = self.start("steps.html", extra_args=["--ui-dump", str(dump)])
        steps.run("click", "click", url="/files/setup")
        wait_ui(shell, dump, lambda t: "Done, " in t, "the finished download")

        def click(label):
            Path(str(dump) + ".click").write_text(label)
            shell.process.send_signal(signal.SIGWINCH)

        click("Open")
        text = wait_ui(shell, dump, lambda t: "window Open a file that runs programs" in t, "the question")
        question = text[text.index("window Open a file that runs programs"):]
        self.assertIn("  label Open “setup”?\n", question)
        self.assertIn("can run programs on your computer", question)
        self.assertIn("  button Cancel\n  button Open anyway\n", question)
        click("Cancel")
        text = wait_ui(shell, dump, lambda t: "Open a file that runs programs" not in t, "the question closed")
        rows = download_rows(text)
        self.assertTrue(rows[rows.index("setup") + 1].startswith("Done, "), "nothing was opened: " + str(rows))
        self.assertEqual(shell.terminate(), 0)


class PermissionsTest(ServiceTest):
    def run_action(self, shell, steps, action, report, click):
        if not click:
            steps.queue(action, report)
            return
        steps.run("onClick", report + "-armed", run=action, name=report)
        [window] = shell.window()
        x, y, width, height = geometry(window)
        run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1"])

    def answer_prompt(self, shell, dump, key, asks, title="Permission request",
                      remembered="Your answer is remembered for this site."):
        [dialog] = find_windows(name=title)
        text = wait_ui(shell, dump, lambda t: f"window {title}" in t, "the prompt")
        self.assertIn(f"  label 127.0.0.1:{self.service.port} {asks}\n", text)
        self.assertIn(f"  label {remembered}\n", text)
        run(["xdotool", "windowfocus", "--sync", str(dialog)])
        time.sleep(0.6)  # the buttons take nothing for the first half second
        run(["xdotool", "key", "--window", str(dialog), key])

    def test_answers_are_asked_once_and_remembered_across_restarts(self):
        steps = Steps(self.service)
        dump = self.home.root / "ui.txt"
        shell = self.start("steps.html", extra_args=["--ui-dump", str(dump)])
        state = steps.run("state", "state-1")
        self.assertEqual((state["notification"], state["geolocationQuery"], state["notificationsQuery"]),
                         ("default", "prompt", "prompt"))

        # The engine asks for notifications only from a click (a user gesture).
        cases = [
            ("requestNotifications", True, "alt+a", "wants to show notifications", {"result": "granted"}),
            ("locate", False, "alt+d", "wants to know your location", {"error": 1}),  # PERMISSION_DENIED
        ]
        for action, needs_click, key, asks, expected in cases:
            with self.subTest(action):
                self.run_action(shell, steps, action, action + "-1", needs_click)
                self.answer_prompt(shell, dump, key, asks)
                self.assertEqual(self.service.wait_report(action + "-1"), expected)

        site = f"http://127.0.0.1:{self.service.port}"
        stored = json.loads((self.home.data_folder / "permissions.json").read_text())
        self.assertEqual(stored, {"version": 1, "sites": {site: {"notifications": "allow", "geolocation": "deny"}}})

        with self.subTest("an allowed notification without a notification service is dropped quietly"):
            steps.run("notify", "notify-1")
            self.assertEqual(find_windows(pid=shell.process.pid, timeout=1), shell.window())
            self.assertEqual(len(shell.window()), 1, "no dialog of any kind")
        self.assertEqual(shell.terminate(), 0)
        self.assertEqual(shell.stderr(), "")

        shell = self.start("steps.html", extra_args=["--ui-dump", str(dump)])
        steps = Steps(self.service)  # the new page starts from the first step
        state = steps.run("state", "state-2")
        # (The engine shows a denied location to the page's query as "prompt".)
        self.assertEqual((state["notification"], state["notificationsQuery"]), ("granted", "granted"))
        for action, needs_click, _, _, expected in cases:
            with self.subTest(action + " after a restart"):
                self.run_action(shell, steps, action, action + "-2", needs_click)
                self.assertEqual(self.service.wait_report(action + "-2"), expected)
        self.assertEqual(find_windows(name="Permission request", timeout=1), [], "nothing was asked again")
        self.assertEqual(shell.terminate(), 0)

    def test_repeated_requests_share_one_prompt_and_escape_denies_them_for_this_run(self):
        steps = Steps(self.service)
        shell = self.start("steps.html")
        steps.queue("locateTwice", "twice")
        [dialog] = find_windows(name="Permission request")
        run(["xdotool", "windowfocus", "--sync", str(dialog)])
        run(["xdotool", "key", "--window", str(dialog), "Escape"])
        # The dialog goes on the press; without this the server may still
        # hold the key down and repeat it into the next test's windows.
        run(["xdotool", "keyup", "Escape"])
        self.assertEqual(self.service.wait_report("twice"), [{"error": 1}, {"error": 1}])  # PERMISSION_DENIED
        # Before: the second request had a prompt of its own, and the next one again.
        self.assertEqual(find_windows(name="Permission request", timeout=1), [], "one prompt answered both")
        steps.queue("locate", "again")
        self.assertEqual(self.service.wait_report("again"), {"error": 1})
        self.assertEqual(find_windows(name="Permission request", timeout=1), [], "denied for this run")
        self.assertFalse((self.home.data_folder / "permissions.json").exists(), "and not remembered")
        self.assertEqual(shell.terminate(), 0)

    def test_the_prompt_speaks_spanish_to_a_spanish_user(self):
        # es_ES.UTF-8 is not generated on the test machine: the texts come all the same.
        steps = Steps(self.service)
        dump = self.home.root / "ui.txt"
        shell = self.start("steps.html", extra_args=["--ui-dump", str(dump)], extra_env={"LANG": "es_ES.UTF-8"})
        steps.run("state", "state-1")
        self.run_action(shell, steps, "locate", "locate-1", False)
        # "_Denegar": Alt+D, as in English.
        self.answer_prompt(shell, dump, "alt+d", "quiere conocer tu ubicación", title="Solicitud de permiso",
                           remembered="Tu respuesta se recordará para este sitio.")
        self.assertEqual(self.service.wait_report("locate-1"), {"error": 1})
        stored = json.loads((self.home.data_folder / "permissions.json").read_text())
        self.assertEqual(stored["sites"], {f"http://127.0.0.1:{self.service.port}": {"geolocation": "deny"}})
        with self.subTest("the find bar counts in Spanish, plural forms and all"):
            [window] = shell.window()
            press(window, "ctrl+f")
            run(["xdotool", "type", "--delay", "50", "link"])  # "a link": one match
            wait_ui(shell, dump, lambda t: "  label 1 coincidencia\n" in t, "one match in Spanish")
            run(["xdotool", "type", "--delay", "50", "s"])  # "links": none
            wait_ui(shell, dump, lambda t: "  label 0 coincidencias\n" in t, "no match in Spanish")
        self.assertEqual(shell.terminate(), 0)


class ExternalLinksTest(ServiceTest):
    def install_mail_handler(self, log):
        """A desktop handler for mailto: links in the test's home, which
        writes each link it is given to `log`."""
        handler = self.home.root / "fake-mail.sh"
        handler.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
        handler.chmod(0o755)
        applications = self.home.data / "applications"
        applications.mkdir(parents=True)
        (applications / "fake-mail.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Fake Mail\n"
            f"Exec={handler} %u\nMimeType=x-scheme-handler/mailto;\n")
        self.home.config.mkdir(parents=True, exist_ok=True)
        (self.home.config / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/mailto=fake-mail.desktop\n")

    def test_a_mailto_link_keeps_the_page_and_goes_to_the_desktop_handler_once_allowed(self):
        opened = self.home.root / "opened.txt"
        self.install_mail_handler(opened)
        lines = lambda: opened.read_text().splitlines() if opened.exists() else []
        steps = Steps(self.service)
        dump = self.home.root / "ui.txt"
        shell = self.start("steps.html", extra_args=["--ui-dump", str(dump)])
        before = steps.run("state", "before")

        steps.run("click", "click-1", url="mailto:someone@example.com")
        [dialog] = find_windows(name="Open link")
        text = wait_ui(shell, dump, lambda t: "window Open link" in t, "the prompt")
        self.assertIn("  label Open this link with Fake Mail?\n", text)
        self.assertIn(f"  label 127.0.0.1:{self.service.port} wants to open a mailto: link. "
                      "Your answer is remembered for this site.\n", text)
        self.assertEqual(lines(), [], "nothing is handed out before the answer")
        run(["xdotool", "windowfocus", "--sync", str(dialog)])
        time.sleep(0.6)  # the buttons take nothing for the first half second
        run(["xdotool", "key", "--window", str(dialog), "alt+a"])
        self.assertTrue(wait_until(lambda: lines() == ["mailto:someone@example.com"]), lines())

        # Remembered for the site and scheme: the next one goes without a question.
        steps.run("click", "click-2", url="mailto:other@example.com")
        self.assertTrue(wait_until(lambda: len(lines()) == 2), lines())
        self.assertEqual(lines()[1], "mailto:other@example.com")
        self.assertEqual(find_windows(name="Open link", timeout=1), [])

        # Before: the engine's error page took the page's place.
        after = steps.run("state", "after")
        self.assertEqual((after["token"], after["href"]), (before["token"], before["href"]), "the page stayed")
        stored = json.loads((self.home.data_folder / "permissions.json").read_text())
        self.assertEqual(stored["sites"][f"http://127.0.0.1:{self.service.port}"], {"open-link:mailto": "allow"})
        self.assertEqual(shell.terminate(), 0)


class BusTest(ServiceTest):
    """A private session bus with one stand-in desktop service on it
    (`desktop_service`, a script beside this one)."""

    desktop_service = None

    def setUp(self):
        super().setUp()
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.bus.stdout.readline().strip()
        self.log = self.home.root / "service.log"
        self.log.touch()
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.service_process = subprocess.Popen(
            ["/usr/bin/python3", str(Path(__file__).parent / self.desktop_service), str(self.log)], env=env)
        self.assertTrue(wait_until(lambda: "ready" in self.log.read_text()), f"{self.desktop_service} did not start")

    def tearDown(self):
        for process in (self.service_process, self.bus):
            process.kill()
            process.wait(timeout=10)
        self.bus.stdout.close()
        super().tearDown()


class ThemeTest(BusTest):
    desktop_service = "settings_portal.py"

    def test_a_slow_settings_portal_holds_nothing_up_and_its_answer_still_counts(self):
        steps = Steps(self.service)
        shell = self.start("steps.html", extra_env={"DBUS_SESSION_BUS_ADDRESS": self.address})
        # The portal holds its answer until the page has loaded with the
        # GTK theme's (light) answer.
        self.assertFalse(steps.run("state", "state")["dark"])
        self.assertIn("asked ReadOne ('org.freedesktop.appearance', 'color-scheme')", self.log.read_text())
        Path(str(self.log) + ".release").touch()
        self.assertEqual(self.service.wait_report("color-scheme-changed"), {"dark": True})
        self.assertEqual(shell.terminate(), 0)


class NotificationsTest(BusTest):
    """With a desktop notification service on a private session bus."""

    desktop_service = "notification_service.py"

    def notified(self):
        return [json.loads(line) for line in self.log.read_text().splitlines() if line.startswith("{")]

    def test_every_notification_reaches_the_desktop_as_plain_text_and_a_flood_is_cut(self):
        # An answer remembered by an earlier run, as the file keeps it.
        self.home.data_folder.mkdir(parents=True)
        site = f"http://127.0.0.1:{self.service.port}"
        (self.home.data_folder / "permissions.json").write_text(
            json.dumps({"version": 1, "sites": {site: {"notifications": "allow"}}}))
        steps = Steps(self.service)
        shell = self.start("steps.html", extra_env={"DBUS_SESSION_BUS_ADDRESS": self.address})
        self.assertEqual(steps.run("state", "state")["notification"], "granted")
        with self.subTest("the first, while the bus is still connecting; its click reaches the page"):
            self.assertEqual(steps.run("notify", "notify"), {"shown": True})
            self.assertEqual(self.service.wait_report("notification-clicked"), {"title": "Hello from the page"})
            self.assertEqual(self.notified(), [
                {"app": "Vorlena", "icon": "vorlena-desktop", "summary": "Hello from the page",
                 "body": "127.0.0.1\na test notification", "actions": ["default", "Open"],
                 "desktopEntry": "vorlena-desktop"}])
        with self.subTest("the next, once the bus is there, with markup that stays text"):
            steps.run("notify", "notify-markup", title="<b>Offer</b> & more",
                      body='<a href="http://evil.example/">Claim</a> <i>now</i>')
            self.assertTrue(wait_until(lambda: len(self.notified()) == 2), "the second never reached the service")
            shown = self.notified()[1]
            self.assertEqual(shown["summary"], "<b>Offer</b> & more", "a summary is plain text to every service")
            self.assertEqual(shown["body"], "127.0.0.1\n&lt;a href=&quot;http://evil.example/&quot;&gt;Claim&lt;/a&gt; "
                                            "&lt;i&gt;now&lt;/i&gt;")
        with self.subTest("a flood: a few a minute from one site, the rest dropped"):
            steps.run("flood", "flood", count=5)
            self.assertTrue(wait_until(lambda: len(self.notified()) >= 3))
            time.sleep(1.5)
            self.assertEqual([n["summary"] for n in self.notified()[2:]], ["flood 0"])
        self.assertEqual(shell.terminate(), 0)


if __name__ == "__main__":
    missing = [name for name, value in (("DESK_E2E_SHELL", SHELL), ("DESK_E2E_X11", X11_TOOL)) if not value]
    if missing or not os.environ.get("DISPLAY"):
        sys.exit("needs a display and " + ", ".join(missing or ["DISPLAY"]))
    unittest.main(verbosity=2)
