"""The program under Wine, in a virtual display: its window, the
missing-runtime dialog, and how the process ends. Wine has no WebView2: the
Microsoft loader shipped beside the program finds no runtime there, so the
shell takes the missing-runtime path unless the stand-in runtime's loader
replaces it beside the program (test_webview2.py drives that path)."""
import shutil
import sys
import time
import unittest

import wine_session
from wine_session import Program, probe

WINDOW = ("Window Class", "Vorlena")
WAIT_MS = "60000"

MISSING_RUNTIME = "Failed to setup app: runtime error: Could not find the webview runtime, make sure it is installed"
DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
DIALOG_TEXT = ("Could not find the WebView2 Runtime.\\n\\n"
               f'Make sure it is installed or download it from <A href="{DOWNLOAD_PAGE}">{DOWNLOAD_PAGE}</A>\\n\\n'
               "You may have it installed on another user account, but it is not available for this one.\\n")

WS_CHILD, WS_VISIBLE, WS_CLIPCHILDREN, WS_MINIMIZE = 0x40000000, 0x10000000, 0x02000000, 0x20000000
CS_VREDRAW, CS_HREDRAW = 0x1, 0x2
SW_MINIMIZE, SW_RESTORE = "6", "9"


def size(text):
    width, height = text.split("x")
    return int(width), int(height)


def timing(what, seconds):
    print(f"  {what}: {seconds:.1f} s", file=sys.stderr)


class GuiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = wine_session.VirtualDisplay().__enter__()
        timing("Wine desktop started", cls.display.start_wine_desktop())

    @classmethod
    def tearDownClass(cls):
        cls.display.__exit__(None, None, None)

    def setUp(self):
        wine_session.wait_for_wineserver_exit()

    def start(self, **kwargs):
        program = Program(**kwargs)
        self.addCleanup(program.close_files)
        self.addCleanup(lambda: program.process.poll() is None and (program.process.kill(), program.process.wait()))
        return program

    def start_and_wait_for_window(self, **kwargs):
        """The program started and its window found."""
        program = self.start(**kwargs)
        window = probe("wait-window", *WINDOW, WAIT_MS)
        self.assertEqual(window.get("found"), "1", f"no window; the program said: {program.error_output()}")
        timing("window shown", program.elapsed())
        return program, window

    def wait_for_dialog(self, program):
        dialog = probe("wait-dialog", "Error", WAIT_MS)
        self.assertEqual(dialog.get("found"), "1", f"no dialog; the program said: {program.error_output()}")
        timing("dialog shown", program.elapsed())
        return dialog

    def confirm_dialog_and_expect_101(self, program):
        self.display.press("Return")
        self.assertEqual(program.wait(timeout=30), 101, program.error_output())
        timing("ended", program.elapsed())

    def check_window_icon(self):
        # Wine does not answer WM_GETICON across processes, but hands the
        # window's icon to X: it must be the built-in image, the first one of
        # icons/icon.ico (compared where it is opaque; X has no straight alpha).
        icon = self.display.window_icon("Vorlena")
        self.assertIsNotNone(icon, "the window has no icon")
        width, height, argb = icon
        self.assertEqual((width, height), (32, 32))
        _, _, rgba = wine_session.decode_png_rgba(wine_session.first_icon_image(wine_session.ICON_FILE))
        opaque = 0
        for i, pixel in enumerate(argb):
            r, g, b, a = rgba[4 * i:4 * i + 4]
            if i in (0, 31, 32 * 31, 32 * 32 - 1):
                self.assertEqual(pixel >> 24, 0, f"corner pixel {i} is transparent")
            if a == 255:
                opaque += 1
                self.assertEqual(pixel, 0xFF000000 | r << 16 | g << 8 | b, f"pixel {i}")
        self.assertGreater(opaque, 50)

    def test_missing_runtime_window_dialog_then_status_101(self):
        data_folder = wine_session.local_app_data() / wine_session.APP_IDENTIFIER
        shutil.rmtree(data_folder, ignore_errors=True)
        program, window = self.start_and_wait_for_window()
        self.assertEqual(size(window["client"]), (1280, 800))
        outer, client = size(window["outer"]), size(window["client"])
        frame = (outer[0] - client[0], outer[1] - client[1])
        min_track = size(window["min_track"])
        self.assertEqual((min_track[0] - frame[0], min_track[1] - frame[1]), (900, 600), "minimum client size")
        self.check_window_icon()

        dialog = self.wait_for_dialog(program)
        self.assertEqual(dialog["owner"], "0", "the dialog belongs to no window")
        self.assertIn(DIALOG_TEXT, [value for key, value in dialog.items() if key.endswith(".text")])
        buttons = [dialog[key.replace(".class", ".text")] for key, value in dialog.items()
                   if key.endswith(".class") and value == "Button"]
        self.assertEqual(buttons, ["OK"])

        # The web view's host window comes after the runtime check and the
        # engine's environment: without a runtime there is none.
        resized = probe("resize", *WINDOW, "1000", "700")
        self.assertEqual(resized["client"], "1000x700")
        self.assertEqual(resized["children"], "0")

        self.confirm_dialog_and_expect_101(program)
        self.assertIn(MISSING_RUNTIME, program.error_output())
        # The data folder comes before the runtime check and stays behind, empty.
        self.assertTrue(data_folder.is_dir(), data_folder)
        self.assertEqual(list(data_folder.iterdir()), [])
        self.assertEqual(probe("wait-window", *WINDOW, "0").get("found"), "0", "the window is gone")

    def test_closing_the_window_while_the_dialog_is_up_ends_with_status_0(self):
        program, _ = self.start_and_wait_for_window()
        self.wait_for_dialog(program)
        # Minimised and restored on the way (the dialog owns nothing, so the
        # window stays usable).
        self.assertTrue(int(probe("show", *WINDOW, SW_MINIMIZE)["style"], 16) & WS_MINIMIZE, "minimised")
        self.assertEqual(probe("show", *WINDOW, SW_RESTORE)["client"], "1280x800")
        self.assertEqual(probe("close", *WINDOW)["exit"], 0)
        self.assertEqual(program.wait(timeout=30), 0, program.error_output())
        timing("ended", program.elapsed())
        self.assertEqual(probe("wait-dialog", "Error", "0").get("found"), "0", "the dialog went with the program")

    def test_link_opens_the_download_page_and_the_dialog_stays(self):
        record = wine_session.PREFIX.parent / "opened-links.txt"
        record.unlink(missing_ok=True)
        program, _ = self.start_and_wait_for_window(DESK_URL_RECORD=wine_session.windows_path(record))
        self.wait_for_dialog(program)
        # The focus starts on OK; Tab moves it to the link, Enter follows it.
        self.display.press("Tab")
        self.display.press("Return")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not (record.exists() and record.read_text().strip()):
            time.sleep(0.2)
        self.assertTrue(record.exists(), "the link opened nothing")
        self.assertEqual(record.read_text().split(), [DOWNLOAD_PAGE])
        timing("link opened", program.elapsed())
        self.assertEqual(probe("wait-dialog", "Error", "0").get("found"), "1", "the dialog stays open")
        self.assertIsNone(program.process.poll())
        # Closing the window still ends the program the ordinary way.
        self.assertEqual(probe("close", *WINDOW)["exit"], 0)
        self.assertEqual(program.wait(timeout=30), 0, program.error_output())

    def test_webview_host_window_covers_the_client_area_and_passes_the_focus_on(self):
        # Without a runtime the program never gets this far; the shell's own
        # host window code runs in a test window instead.
        result = wine_session.wine(wine_session.TOOLS / "desk_webview_host_check.exe", timeout=90)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        host = wine_session.key_values(result.stdout)
        self.assertEqual(host["class"], "DESK_WEBVIEW")
        style = int(host["style"], 16)
        self.assertEqual(style & (WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN)
        self.assertEqual(int(host["class_style"], 16), CS_HREDRAW | CS_VREDRAW)
        self.assertEqual((host["origin"], host["on_top"]), ("0,0", "1"))
        for step in ("created", "resized"):
            self.assertEqual(host[f"{step}.size"], host[f"{step}.parent_client"], step)
        self.assertNotEqual(host["created.size"], host["resized.size"])
        self.assertEqual(host["focus_on_engine"], "1")

    def standin_loader_program(self):
        """The program with the stand-in runtime's loader beside it (test_webview2.py)."""
        folder = wine_session.PREFIX.parent / "standin-loader-run"
        return wine_session.copy_beside(wine_session.EXE, folder, wine_session.TOOLS / "WebView2Loader.dll")

    def test_missing_loader_dll_ends_at_once_naming_it(self):
        folder = wine_session.PREFIX.parent / "no-loader-run"
        (folder / "WebView2Loader.dll").unlink(missing_ok=True)
        program = self.start(exe=wine_session.copy_beside(wine_session.EXE, folder))
        # Nothing can tell whether a runtime is installed: no window, no dialog.
        self.assertEqual(program.wait(timeout=60), 101, program.error_output())
        lines = program.error_output().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("the WebView2 loader is missing: cannot load ", lines[0])
        self.assertIn("no-loader-run\\WebView2Loader.dll", lines[0])
        self.assertNotIn("Could not find the webview runtime", lines[0])

    def test_loaders_elsewhere_are_never_loaded(self):
        # Loaders planted in the working folder and on PATH, none beside the
        # program: the search path is never asked, so neither loads (one that
        # did would write the record).
        folder = wine_session.PREFIX.parent / "planted-loader-run"
        shutil.rmtree(folder, ignore_errors=True)
        exe = wine_session.copy_beside(wine_session.EXE, folder / "program")
        for place in ("working", "on-path"):
            (folder / place).mkdir()
            shutil.copy2(wine_session.TOOLS / "WebView2Loader.dll", folder / place)
        record = folder / "record.jsonl"
        script = folder / "script.txt"
        script.write_text(f"record\t{wine_session.windows_path(record)}\n", encoding="utf-8")
        program = self.start(exe=exe, cwd=folder / "working", WINEPATH=wine_session.windows_path(folder / "on-path"),
                             DESK_STANDIN_SCRIPT=wine_session.windows_path(script))
        self.assertEqual(program.wait(timeout=60), 101, program.error_output())
        self.assertIn("the WebView2 loader is missing: cannot load ", program.error_output())
        self.assertFalse(record.exists(), record.exists() and record.read_text())

    def test_loader_answers_that_count_as_no_runtime(self):
        cases = [("failure", {"DESK_FAKE_WEBVIEW2_RESULT": "80070002"}),
                 ("success without a version", {"DESK_FAKE_WEBVIEW2_NO_VERSION": "1"})]
        for name, env in cases:
            with self.subTest(name):
                program, _ = self.start_and_wait_for_window(exe=self.standin_loader_program(), **env)
                self.wait_for_dialog(program)
                self.confirm_dialog_and_expect_101(program)
                self.assertIn(MISSING_RUNTIME, program.error_output())
                wine_session.wait_for_wineserver_exit()


if __name__ == "__main__":
    unittest.main()
