"""The shell's file drops inside Wine (desk_file_drop_check.exe): the shell's
drop target replaces the one the engine's window registered, files come out
in the drag's order with positions in the host window's client coordinates
and the copy effect, and a drag without files is refused without events."""
import unittest

import wine_session

DROPEFFECT_NONE, DROPEFFECT_COPY = 0, 1
FILES = "C:\\users\\Public\\first file.txt|Z:\\tmp\\zweite \u00e4.txt"


class FileDropsTest(unittest.TestCase):
    def test_file_drags_become_drag_events(self):
        with wine_session.VirtualDisplay() as display:
            display.start_wine_desktop()
            result = wine_session.wine(wine_session.TOOLS / "desk_file_drop_check.exe")
        lines = result.stdout.splitlines()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(lines, [
            "engine registered=1",
            "target replaced=1",
            f"event enter 10,20 {FILES}",
            f"answer enter {DROPEFFECT_COPY}",
            "event over 30,40 ",
            f"answer over {DROPEFFECT_COPY}",
            f"event drop 50,60 {FILES}",
            f"answer drop {DROPEFFECT_COPY}",
            f"answer text-enter {DROPEFFECT_NONE}",
            f"answer text-over {DROPEFFECT_NONE}",
            f"event enter 1,2 {FILES}",
            "event leave 0,0 ",
            "done",
        ])


if __name__ == "__main__":
    unittest.main()
