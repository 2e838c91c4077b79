"""The Windows installer under Wine, as a user and an administrator meet it:
a silent install for the current user, what it leaves where, the installed
program started, a second install over the first, a silent uninstall; and
the interactive install's word about the missing WebView2 runtime.

DESK_INSTALLER names the installer (target desk_installer of the mingw build).
"""
import os
import pathlib
import shutil
import time
import unittest

import wine_session
from wine_session import Program, probe

INSTALLER = pathlib.Path(os.environ.get("DESK_INSTALLER", ""))
PRODUCT_NAME = os.environ.get("DESK_PRODUCT_NAME", "")
PRODUCT_VERSION = os.environ.get("DESK_PRODUCT_VERSION", "")
PUBLISHER = os.environ.get("DESK_COMPANY_WORD", "")
PROGRAM = "vorlena-desktop.exe"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + wine_session.APP_IDENTIFIER
WEBVIEW2_CLIENT = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
WAIT_MS = "60000"


def environment(**extra):
    # No menu entries on this machine for the shortcut the installer makes.
    return wine_session.wine_environment(WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", **extra)


def run_windows_program(*args, timeout=120, **extra):
    """Runs a program to its end, then waits for the session: an NSIS
    uninstaller hands its work to a copy of itself and returns at once."""
    result = wine_session.run_to_exit(["wine", *map(str, args)], timeout, env=environment(**extra))
    wine_session.wait_for_wineserver_exit(timeout)
    return result


def registry_values(key):
    """The values under a registry key as {name: data}, or None when there is no such key."""
    result = wine_session.run_to_exit(["wine", "reg", "query", key], 60, env=environment())
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


def user_folders():
    local = wine_session.local_app_data()
    install = local / "Programs" / PRODUCT_NAME
    shortcut = local.parent / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / f"{PRODUCT_NAME}.lnk"
    return install, shortcut, local / wine_session.APP_IDENTIFIER


def remove_any_install():
    install, shortcut, data = user_folders()
    for folder in (install, data):
        shutil.rmtree(folder, ignore_errors=True)
    shortcut.unlink(missing_ok=True)
    for key in (UNINSTALL_KEY, WEBVIEW2_CLIENT):
        wine_session.run_to_exit(["wine", "reg", "delete", key, "/f"], 60, env=environment())
    wine_session.wait_for_wineserver_exit()


class InstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not INSTALLER.is_file():
            raise unittest.SkipTest  # never reached: __main__ and CMake refuse to start without it
        cls.display = wine_session.VirtualDisplay().__enter__()
        cls.display.start_wine_desktop()

    @classmethod
    def tearDownClass(cls):
        remove_any_install()
        cls.display.__exit__(None, None, None)

    def setUp(self):
        wine_session.wait_for_wineserver_exit()
        remove_any_install()

    def silent_install(self):
        result = run_windows_program(INSTALLER, "/S")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_silent_install_run_reinstall_and_uninstall(self):
        install, shortcut, data = user_folders()
        self.silent_install()

        # The program, Microsoft's loader beside it and the uninstaller in the
        # user's programs folder.
        self.assertEqual(sorted(p.name for p in install.iterdir()),
                         sorted([PROGRAM, "WebView2Loader.dll", "uninstall.exe"]))
        version = wine_session.key_values(
            wine_session.wine(wine_session.TOOLS / "desk_version_reader.exe", install / PROGRAM).stdout)
        self.assertEqual(version["string.000004b0.ProductVersion"], PRODUCT_VERSION)

        # The Start-menu shortcut points at the installed program.
        self.assertTrue(shortcut.is_file(), shortcut)
        link = shortcut.read_bytes()
        self.assertTrue(PROGRAM.encode() in link or PROGRAM.encode("utf-16-le") in link, "the shortcut's target")

        # The uninstall entry says what the program's version block says.
        entry = registry_values(UNINSTALL_KEY)
        self.assertIsNotNone(entry, "no uninstall entry for the current user")
        self.assertEqual(entry["DisplayName"], version["string.000004b0.ProductName"])
        self.assertEqual(entry["DisplayName"], PRODUCT_NAME)
        self.assertEqual(entry["DisplayVersion"], PRODUCT_VERSION)
        self.assertEqual(entry["Publisher"], version["string.000004b0.CompanyName"])
        self.assertEqual(entry["Publisher"], PUBLISHER)
        self.assertTrue(entry["DisplayIcon"].lower().endswith(f"{PROGRAM},0"), entry["DisplayIcon"])
        self.assertTrue(entry["QuietUninstallString"].endswith('uninstall.exe" /S'), entry["QuietUninstallString"])
        self.assertTrue(entry["InstallLocation"].endswith(f"\\AppData\\Local\\Programs\\{PRODUCT_NAME}"),
                        entry["InstallLocation"])

        # The installed program starts; without a runtime it ends with 101.
        program = Program(exe=install / PROGRAM)
        self.addCleanup(program.close_files)
        self.addCleanup(lambda: program.process.poll() is None and (program.process.kill(), program.process.wait()))
        dialog = probe("wait-dialog", "Error", WAIT_MS)
        self.assertEqual(dialog.get("found"), "1", f"no dialog; the program said: {program.error_output()}")
        self.display.press("Return")
        self.assertEqual(program.wait(timeout=30), 101, program.error_output())
        wine_session.wait_for_wineserver_exit()

        # The user's data folder outlives a second install and the uninstall.
        self.assertTrue(data.is_dir(), "the program made its data folder")
        login = data / "login-kept-by-the-user"
        login.write_text("the login")
        self.silent_install()
        self.assertEqual(login.read_text(), "the login")
        self.assertTrue((install / PROGRAM).is_file())
        self.assertIsNotNone(registry_values(UNINSTALL_KEY))

        result = run_windows_program(install / "uninstall.exe", "/S")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertFalse(install.exists(), list(install.iterdir()) if install.exists() else None)
        self.assertFalse(shortcut.exists())
        self.assertIsNone(registry_values(UNINSTALL_KEY))
        self.assertEqual(login.read_text(), "the login")

    def interactive_install(self, record):
        """Starts the installer without /S, as a user double-clicking it."""
        installer = Program(exe=INSTALLER, DESK_URL_RECORD=wine_session.windows_path(record),
                            WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.addCleanup(installer.close_files)
        self.addCleanup(lambda: installer.process.poll() is None and (installer.process.kill(), installer.process.wait()))
        return installer

    def test_without_a_runtime_the_installer_offers_the_download_page(self):
        record = wine_session.PREFIX.parent / "installer-opened-links.txt"
        record.unlink(missing_ok=True)
        installer = self.interactive_install(record)
        dialog = probe("wait-dialog", f"{PRODUCT_NAME} Setup", WAIT_MS)
        self.assertEqual(dialog.get("found"), "1", "no word about the runtime")
        texts = " ".join(value for key, value in dialog.items() if key.endswith(".text"))
        self.assertIn("Microsoft Edge WebView2 Runtime, which is not installed", texts)
        buttons = [dialog[key.replace(".class", ".text")] for key, value in dialog.items()
                   if key.endswith(".class") and value == "Button"]
        self.assertEqual([b.replace("&", "") for b in buttons], ["Yes", "No"])
        # Yes opens the page in the browser; the installer downloads nothing.
        self.display.press("Return")
        self.assertEqual(installer.wait(timeout=60), 0, installer.error_output())
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not (record.exists() and record.read_text().strip()):
            time.sleep(0.2)
        self.assertEqual(record.read_text().split() if record.exists() else [], [DOWNLOAD_PAGE])
        install, _, _ = user_folders()
        self.assertTrue((install / PROGRAM).is_file())

    def test_with_a_runtime_the_installer_starts_the_program(self):
        added = wine_session.run_to_exit(["wine", "reg", "add", WEBVIEW2_CLIENT, "/v", "pv", "/d", "120.0.2210.91",
                                          "/f"], 60, env=environment())
        self.assertEqual(added.returncode, 0, added.stderr)
        wine_session.wait_for_wineserver_exit()
        record = wine_session.PREFIX.parent / "installer-opened-links.txt"
        record.unlink(missing_ok=True)
        installer = self.interactive_install(record)
        self.assertEqual(installer.wait(timeout=60), 0, installer.error_output())
        self.assertFalse(record.exists())
        install, _, _ = user_folders()
        self.assertTrue((install / PROGRAM).is_file())
        # The installer started the program; Wine's recorded runtime is only
        # a registry value, so the program finds none and says so itself.
        dialog = probe("wait-dialog", "Error", WAIT_MS)
        self.assertEqual(dialog.get("found"), "1", "the installed program was not started")
        self.display.press("Return")
        wine_session.wait_for_wineserver_exit()


if __name__ == "__main__":
    if not INSTALLER.is_file():
        raise SystemExit(f"no installer at {INSTALLER!s}: build the mingw target desk_installer")
    unittest.main()
