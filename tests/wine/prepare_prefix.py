"""Makes the tests' Wine prefix from scratch, once per test run: wineboot,
then the settings the GUI tests need (a virtual desktop, so windows appear
without a window manager; no crash dialog; https links opened by a test
program that records them)."""
import os
import pathlib
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import wine_session  # noqa: E402

REGISTRY = r"""REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1600x1000"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CLASSES_ROOT\https\shell\open\command]
@="\"{probe}\" record-url \"%1\""
"""


def check(result):
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(result.args)} ended with status {result.returncode}: {result.stderr}")


def main():
    prefix = wine_session.PREFIX
    started = time.monotonic()
    if prefix.exists():
        wine_session.stop_wineserver()
        shutil.rmtree(prefix)
    prefix.parent.mkdir(parents=True, exist_ok=True)
    env = wine_session.wine_environment()
    check(wine_session.run_to_exit(["wineboot", "--init"], timeout=300, env=env))
    wine_session.wait_for_wineserver_exit()
    booted = time.monotonic()
    with tempfile.NamedTemporaryFile("w", suffix=".reg", delete=False) as settings:
        # The test "browser": links the program opens are recorded, not shown.
        probe = wine_session.windows_path(wine_session.TOOLS / "desk_window_probe.exe")
        settings.write(REGISTRY.format(probe=probe.replace("\\", "\\\\")))
    try:
        check(wine_session.wine("regedit", "/S", settings.name, env=env))
    finally:
        os.unlink(settings.name)
    wine_session.wait_for_wineserver_exit()
    configured = time.monotonic()
    # The first windowed program of a prefix makes Wine's font cache and
    # desktop, which can take minutes on a busy machine; done here once, so
    # the GUI tests' own time limits measure the program.
    with wine_session.VirtualDisplay() as display:
        display.start_wine_desktop()
    print(f"wineboot: {booted - started:.1f} s, settings: {configured - booted:.1f} s, "
          f"first windowed program: {time.monotonic() - configured:.1f} s")


if __name__ == "__main__":
    main()
