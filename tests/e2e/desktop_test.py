#!/usr/bin/env python3
"""End-to-end tests of the shell as a desktop program: one program per data
folder (a later start brings the window forward and ends), and the window
back where the user left it.

Run like e2e_test.py (inside a virtual display, ctest names the group). Where
a test needs what only a window manager does (minimise, maximise, the active
window), it runs openbox on its display.
"""
import json
import subprocess
import sys
import time
import unittest

from e2e_test import IDENTIFIER, X11_TOOL, ServiceTest, find_windows, geometry, run, wait_until


def wm_state(window):
    return run(["xprop", "-id", str(window), "_NET_WM_STATE"]).stdout


def active_window():
    found = run(["xdotool", "getactivewindow"]).stdout.strip()
    return int(found) if found.isdigit() else None


def top_of_stack():
    listed = run(["xprop", "-root", "-notype", "_NET_CLIENT_LIST_STACKING"]).stdout
    ids = [int(w, 16) for w in listed.replace(",", " ").split() if w.startswith("0x")]
    return ids[-1] if ids else None


class WindowManager:
    """openbox on the test's display, until stop()."""

    def __init__(self, home):
        self.process = subprocess.Popen(["openbox", "--sm-disable"], env=home.env(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ready = wait_until(lambda: "window id" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout,
                           timeout=15)
        assert ready, "openbox did not start"

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class DesktopTest(ServiceTest):
    def setUp(self):
        super().setUp()
        self.wm = None

    def tearDown(self):
        super().tearDown()  # the shells go first
        if self.wm:
            self.wm.stop()

    def window_manager(self):
        self.wm = WindowManager(self.home)

    def opened(self):
        """A shell on the theme page, with its window once the page is in."""
        self.service.reports.pop("theme", None)
        shell = self.start("theme.html")
        self.service.wait_report("theme")
        [window] = shell.window()
        return shell, window

    def page_loads(self):
        return sum(1 for path in self.service.requests if path.startswith("/page/theme.html"))

    def claim_files(self):
        return sorted(p.name for p in (self.home.root / "runtime").iterdir() if p.name.startswith(IDENTIFIER))


class SingleInstanceTest(DesktopTest):
    """A later start while the program runs forwards and ends; a killed
    program leaves nothing that blocks."""

    def test_second_start_brings_the_first_window_forward_and_ends(self):
        self.window_manager()
        first, window = self.opened()
        # Another window on top with the focus, and the shell's minimised.
        cover = subprocess.Popen([X11_TOOL, "drag-source", str(self.home.root), "0", "0"], stdout=subprocess.PIPE,
                                 text=True, env=self.home.env())
        try:
            self.assertTrue(cover.stdout.readline().startswith("ready"))
            run(["xdotool", "windowminimize", "--sync", str(window)])
            self.assertTrue(wait_until(lambda: "_NET_WM_STATE_HIDDEN" in wm_state(window)), wm_state(window))
            self.assertNotEqual(active_window(), window)

            started = time.monotonic()
            second = self.start("theme.html")
            self.assertEqual(second.wait(timeout=10), 0, second.stderr())
            print(f"  a later start forwarded and ended in {time.monotonic() - started:.3f} s", file=sys.stderr)
            self.assertEqual(second.stderr(), "")
            self.assertTrue(wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in wm_state(window)), "restored")
            self.assertTrue(wait_until(lambda: active_window() == window), "focused")
            self.assertTrue(wait_until(lambda: top_of_stack() == window), "raised above the other window")
            self.assertEqual(find_windows(name="Vorlena"), [window], "no second window")
            time.sleep(1)
            self.assertEqual(self.page_loads(), 1, "the second start loaded no page")
        finally:
            cover.kill()
            cover.wait(timeout=10)
        first.close_window(window)
        self.assertEqual(first.wait(), 0)
        self.assertEqual(self.claim_files(), [], "an ordinary end removes its lock and socket")

    def test_killed_first_program_does_not_block_the_next_start(self):
        first, _ = self.opened()
        first.process.kill()
        first.process.wait(timeout=10)
        self.assertEqual([name.rsplit(".", 1)[1] for name in self.claim_files()], ["lock", "socket"],
                         "the killed program left its lock and socket")
        second, window = self.opened()
        self.assertEqual(find_windows(pid=second.process.pid), [window])
        second.close_window(window)
        self.assertEqual(second.wait(), 0)
        self.assertEqual(self.claim_files(), [])


class WindowPlaceTest(DesktopTest):
    """Size, position and maximised state kept across restarts; the defaults
    when the saved place cannot be used."""

    @property
    def state_file(self):
        return self.home.data_folder / "window-state.json"

    def test_size_position_and_maximised_state_survive_a_restart(self):
        first, window = self.opened()
        self.assertEqual(geometry(window)[2:], (1280, 800), "a first start is as ever")
        run(["xdotool", "windowsize", "--sync", str(window), "1000", "700"])
        run(["xdotool", "windowmove", "--sync", str(window), "200", "150"])
        time.sleep(0.5)
        first.close_window(window)
        self.assertEqual(first.wait(), 0)
        self.assertEqual(json.loads(self.state_file.read_text()),
                         {"x": 200, "y": 150, "width": 1000, "height": 700, "maximized": False})

        second, window = self.opened()
        self.assertEqual(geometry(window), (200, 150, 1000, 700))
        self.window_manager()  # maximising is the window manager's
        self.assertEqual(run([X11_TOOL, "maximize", str(window)]).returncode, 0)
        self.assertTrue(wait_until(lambda: "MAXIMIZED_HORZ" in wm_state(window)), wm_state(window))
        time.sleep(0.5)
        second.close_window(window)
        self.assertEqual(second.wait(), 0)
        saved = json.loads(self.state_file.read_text())
        self.assertEqual((saved["maximized"], saved["width"], saved["height"]), (True, 1000, 700),
                         "maximised, with the size it returns to")

        third, window = self.opened()
        self.assertTrue(wait_until(lambda: "MAXIMIZED_HORZ" in wm_state(window)), "opens maximised")
        time.sleep(0.5)
        self.assertEqual(third.terminate(), 0)
        self.assertEqual(json.loads(self.state_file.read_text()), saved, "the place it returns to is kept")

    def test_defaults_when_the_saved_place_cannot_be_used(self):
        cases = [
            # (name, file text, the window's geometry or None for the defaults, lines on stderr)
            ("on a monitor that is gone", {"x": 2500, "y": 100, "width": 1000, "height": 700, "maximized": False},
             None, 0),
            ("a bad file", '{"x": 200, "y"', None, 1),
            ("smaller than the minimum", {"x": 100, "y": 80, "width": 400, "height": 300, "maximized": False},
             (100, 80, 900, 600), 0),
        ]
        for name, text, expected, lines in cases:
            with self.subTest(name):
                self.home.data_folder.mkdir(parents=True, exist_ok=True)
                self.state_file.write_text(text if isinstance(text, str) else json.dumps(text))
                shell, window = self.opened()
                x, y, width, height = geometry(window)
                if expected:
                    self.assertEqual((x, y, width, height), expected)
                else:
                    self.assertEqual((width, height), (1280, 800))
                    self.assertEqual((x, y), (0, 0), "placed by the system")
                said = [line for line in shell.stderr().splitlines() if "window state" in line]
                self.assertEqual(len(said), lines, said)
                if lines:
                    self.assertIn("is ignored: not JSON", said[0])
                self.assertEqual(shell.terminate(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
