"""Runs the Windows build under Wine for the tests in this folder.

Settings come from the environment (set by CMake, see CMakeLists.txt):
WINEPREFIX (the tests' own prefix, under the build folder), DESK_EXE (the
program), DESK_WINE_TOOLS (the folder of the test programs).
"""
import os
import pathlib
import shutil
import subprocess
import tempfile
import struct
import time
import unittest
import zlib

PREFIX = pathlib.Path(os.environ["WINEPREFIX"])
EXE = pathlib.Path(os.environ.get("DESK_EXE", ""))
TOOLS = pathlib.Path(os.environ.get("DESK_WINE_TOOLS", ""))
ICON_FILE = os.environ.get("DESK_ICON_FILE", "")
APP_IDENTIFIER = "com.vorlena.desktop"


def wine_environment(**extra):
    env = dict(os.environ)
    env.update(
        WINEPREFIX=str(PREFIX),
        WINEDEBUG="-all",
        # No installer prompts for Mono or Gecko.
        WINEDLLOVERRIDES="mscoree,mshtml=",
    )
    env.update(extra)
    return env


def run_to_exit(command, timeout, env=None):
    """Runs a command with its output in files and waits for the process
    itself to end; returns the CompletedProcess.

    Never read a Wine program's output through pipes: when that program is the
    one that starts the Wine session, the session's own processes (services,
    explorer with the virtual desktop, plugplay, ...) inherit its standard
    handles and keep the pipes open until the session ends. Waiting for the
    end of a pipe then lasts as long as any other program of the session runs,
    which looked like Wine hanging before the first window appeared."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        process = subprocess.Popen(command, env=env or wine_environment(), stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=err, text=True)
        try:
            status = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(command, status, out.read(), err.read())


def wine(*args, timeout=60, env=None):
    """Runs a Windows program to its end; returns the CompletedProcess."""
    return run_to_exit(["wine", *map(str, args)], timeout, env)


def windows_path(path):
    """The Wine path of a file of this machine (drive Z: is the root folder)."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def key_values(text):
    """The "key=value" lines of a test program's output, as a dict (a repeated key keeps its last value)."""
    values = {}
    for line in text.splitlines():
        key, sep, value = line.partition("=")
        if sep:
            values[key.strip()] = value.strip()
    return values


def local_app_data():
    """<LocalAppData> of the prefix's user."""
    users = [p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public"]
    assert len(users) == 1, users
    return users[0] / "AppData" / "Local"


def wait_for_wineserver_exit(timeout=60):
    """Waits until the Wine session of the prefix has ended by itself, so the
    next program starts a session of its own."""
    run_to_exit(["wineserver", "-w"], timeout)


def stop_wineserver():
    run_to_exit(["wineserver", "-k"], 30)
    run_to_exit(["wineserver", "-w"], 30)


class VirtualDisplay:
    """An Xvfb server of its own; Wine draws its virtual desktop (set in the
    prefix's registry) on it."""

    def __enter__(self):
        # A wineserver left from an earlier run would keep its desktop on a display that is gone.
        stop_wineserver()
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        os.environ["DISPLAY"] = self.display
        return self

    def start_wine_desktop(self, timeout=120):
        """Brings Wine's virtual desktop up once on this display with a program
        that only looks for a window, and waits for that session to end. The
        first windowed program of a prefix builds Wine's font cache, which can
        take a while on a busy machine; afterwards the tests' own time limits
        measure the program. Returns the seconds taken."""
        started = time.monotonic()
        probe("wait-dialog", "no such dialog", "0", timeout=timeout)
        wait_for_wineserver_exit()
        return time.monotonic() - started

    def __exit__(self, *exc):
        stop_wineserver()
        self.process.terminate()
        self.process.wait(timeout=10)

    def window_icon(self, title):
        """The icon Wine gave the X window titled `title`: (width, height, [ARGB pixels])."""
        env = dict(os.environ, DISPLAY=self.display)
        windows = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], env=env, capture_output=True,
                                 text=True, timeout=10).stdout.split()
        if not windows:
            return None
        text = subprocess.run(["xprop", "-id", windows[0], "-notype", "32c", "_NET_WM_ICON"], env=env,
                              capture_output=True, text=True, timeout=10).stdout
        _, _, numbers = text.partition("=")
        values = [int(n) for n in numbers.replace(",", " ").split()]
        if len(values) < 2:
            return None
        return values[0], values[1], values[2:2 + values[0] * values[1]]

    def press(self, key):
        """Types a key into the focused Wine window (the virtual desktop hands it on)."""
        env = dict(os.environ, DISPLAY=self.display)
        desktops = subprocess.run(["xdotool", "search", "--name", "Wine desktop"], env=env, capture_output=True,
                                  text=True, timeout=10).stdout.split()
        if desktops:
            subprocess.run(["xdotool", "windowfocus", "--sync", desktops[0]], env=env, timeout=10)
        subprocess.run(["xdotool", "key", key], env=env, timeout=10)
        # xdotool leaves the key down in Wine's view unless told otherwise.
        subprocess.run(["xdotool", "keyup", key], env=env, timeout=10)


class WineDesktopTest(unittest.TestCase):
    """Tests that share one virtual display with Wine's desktop up on it, for
    the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.display = VirtualDisplay().__enter__()
        cls.display.start_wine_desktop()

    @classmethod
    def tearDownClass(cls):
        cls.display.__exit__(None, None, None)


class Program:
    """The program started under Wine, running in the background."""

    def __init__(self, exe=None, cwd=None, **env):
        """`cwd`: the program's working folder (Wine maps it to a Windows path)."""
        self.started = time.monotonic()
        self.stdout = tempfile.TemporaryFile(mode="w+")
        self.stderr = tempfile.TemporaryFile(mode="w+")
        # Files, not pipes: see run_to_exit.
        self.process = subprocess.Popen(["wine", str(exe or EXE)], env=wine_environment(**env), cwd=cwd,
                                        stdin=subprocess.DEVNULL, stdout=self.stdout, stderr=self.stderr, text=True)

    def close_files(self):
        self.stdout.close()
        self.stderr.close()

    def wait(self, timeout=30):
        """The exit status, once the program has ended."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise

    def error_output(self):
        self.stderr.seek(0)
        return self.stderr.read()

    def elapsed(self):
        return time.monotonic() - self.started


def probe(*args, timeout=90):
    """Runs window_probe.exe; returns its findings as a dict."""
    # The probe's own waits are at most 60 s; Wine may take a while to start it.
    result = wine(TOOLS / "desk_window_probe.exe", *args, timeout=timeout)
    values = key_values(result.stdout)
    values["exit"] = result.returncode
    return values


def copy_beside(exe, folder, *files):
    """`exe` and `files` copied into `folder` (a program finds DLLs beside it first)."""
    folder.mkdir(parents=True, exist_ok=True)
    for path in (exe, *files):
        shutil.copy2(path, folder / pathlib.Path(path).name)
    return folder / pathlib.Path(exe).name


def decode_png_rgba(data):
    """Pixels of an 8-bit RGBA, non-interlaced PNG as (width, height, bytes)."""
    offset, width, height, compressed = 8, 0, 0, b""
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, color_type, interlace) == (8, 6, 0), "only 8-bit RGBA, not interlaced"
        elif kind == b"IDAT":
            compressed += body
        offset += 12 + length
    raw, stride, previous, pixels = zlib.decompress(compressed), width * 4, bytearray(width * 4), bytearray()
    for row in range(height):
        kind, line = raw[row * (stride + 1)], bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, up_left = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 0xFF
        pixels += line
        previous = line
    return width, height, bytes(pixels)


def first_icon_image(ico_path):
    """The first image of an .ico file (the PNG bytes)."""
    data = pathlib.Path(ico_path).read_bytes()
    length, offset = struct.unpack_from("<II", data, 6 + 8)
    return data[offset:offset + length]
