"""The Windows program as a desktop program, under Wine with the stand-in
runtime beside it: one program per data folder (a later start brings the
window forward and ends), and the window back where the user left it."""
import json
import sys
import time
import unittest

import wine_session
from test_webview2 import StandinRun
from wine_session import probe

WINDOW = ("Window Class", "Vorlena")
WAIT_MS = "60000"
SW_MAXIMIZE, SW_MINIMIZE = "3", "6"
WS_MINIMIZE, WS_MAXIMIZE = 0x20000000, 0x01000000
# The program stays until the test closes its window.
RUNS_UNTIL_CLOSED = [["pause", "120000"]]


def style(window):
    return int(window["style"], 16)


class DesktopTest(wine_session.WineDesktopTest):
    def setUp(self):
        wine_session.wait_for_wineserver_exit()
        self.state_file = wine_session.local_app_data() / wine_session.APP_IDENTIFIER / "window-state.json"
        self.forget_the_place()
        self.addCleanup(self.forget_the_place)  # the other tests' first starts stay first starts

    def forget_the_place(self):
        self.state_file.unlink(missing_ok=True)

    def started(self, name):
        """A run of the program with its window on screen."""
        run = StandinRun(name, RUNS_UNTIL_CLOSED)
        self.addCleanup(lambda: run.program.process.poll() is None and (run.program.process.kill(),
                                                                        run.program.process.wait()))
        window = probe("wait-window", *WINDOW, WAIT_MS)
        self.assertEqual(window.get("found"), "1", f"no window; the program said: {run.program.error_output()}")
        return run, window

    def close(self, run):
        self.assertEqual(probe("close", *WINDOW)["exit"], 0)
        run.finish()
        self.assertEqual(run.status, 0, run.stderr)
        return run


class SingleInstanceTest(DesktopTest):
    def test_second_start_brings_the_first_window_forward_and_ends(self):
        first, _ = self.started("instance-first")
        self.assertTrue(style(probe("show", *WINDOW, SW_MINIMIZE)) & WS_MINIMIZE, "minimised")
        started = time.monotonic()
        second = StandinRun("instance-second", RUNS_UNTIL_CLOSED).finish(timeout=60)
        print(f"  a later start forwarded and ended in {time.monotonic() - started:.1f} s", file=sys.stderr)
        self.assertEqual(second.status, 0, second.stderr)
        self.assertEqual(second.stderr, "")
        self.assertEqual(second.record.entries, [], "the second start made no engine")
        window = probe("wait-window", *WINDOW, "0")
        self.assertFalse(style(window) & WS_MINIMIZE, "restored")
        self.assertEqual(window["foreground"], "1", "in the foreground")
        self.close(first)

    def test_killed_first_program_does_not_block_the_next_start(self):
        first, _ = self.started("killed-first")
        first.program.process.kill()
        first.program.process.wait(timeout=30)
        first.program.close_files()
        second, _ = self.started("killed-second")
        self.close(second)
        self.assertEqual(len(second.record.calls("CreateCoreWebView2EnvironmentWithOptions")), 1,
                         "the next start made its own engine")


class WindowPlaceTest(DesktopTest):
    def saved(self):
        return json.loads(self.state_file.read_text())

    def test_size_position_and_maximised_state_survive_a_restart(self):
        first, window = self.started("place-first")
        self.assertEqual(window["client"], "1280x800", "a first start is as ever")
        probe("resize", *WINDOW, "1000", "700")
        self.assertEqual(probe("move", *WINDOW, "150", "120")["origin"], "150,120")
        self.close(first)
        self.assertEqual(self.saved(), {"x": 150, "y": 120, "width": 1000, "height": 700, "maximized": False})

        second, window = self.started("place-second")
        self.assertEqual((window["origin"], window["client"]), ("150,120", "1000x700"))
        self.assertTrue(style(probe("show", *WINDOW, SW_MAXIMIZE)) & WS_MAXIMIZE)
        self.close(second)
        self.assertEqual(self.saved(), {"x": 150, "y": 120, "width": 1000, "height": 700, "maximized": True},
                         "maximised, with the rectangle it returns to")

        third, window = self.started("place-third")
        self.assertTrue(style(window) & WS_MAXIMIZE, "opens maximised")
        self.close(third)

    def test_defaults_when_the_saved_place_cannot_be_used(self):
        cases = [
            # (name, file text, lines on stderr); the virtual desktop is 1600 x 1000.
            ("on a monitor that is gone",
             json.dumps({"x": 3000, "y": 100, "width": 1000, "height": 700, "maximized": True}), 0),
            ("a bad file", '{"x": 150, "y"', 1),
        ]
        for name, text, lines in cases:
            with self.subTest(name):
                self.state_file.write_text(text)
                run, window = self.started("place-defaults")
                self.assertEqual(window["client"], "1280x800")
                self.assertFalse(style(window) & WS_MAXIMIZE)
                self.assertNotEqual(window["origin"].split(",")[0], "3000")
                self.close(run)
                said = [line for line in run.stderr.splitlines() if "window state" in line]
                self.assertEqual(len(said), lines, run.stderr)
                if lines:
                    self.assertIn("is ignored: not JSON", said[0])


if __name__ == "__main__":
    unittest.main()
