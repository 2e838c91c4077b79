#!/usr/bin/env python3
"""The Debian package as a user gets it: checked by lintian, desktop-file-validate
and appstreamcli, installed with apt, the installed program started in a
virtual display and closed, and the package purged.

    xvfb-run -a python3 tests/package/test_deb.py build/packages/vorlena-desktop_*.deb

Needs root (apt), a display, and DESK_E2E_X11 (the end-to-end tests' X11 helper,
which closes a window the way a window manager does). scripts/test.sh runs it
after scripts/package.sh.
"""
import gettext
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
PACKAGE = "vorlena-desktop"
IDENTIFIER = "com.vorlena.desktop"
ICON_SIZES = ("16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256", "128x128@2")
X11_TOOL = os.environ.get("DESK_E2E_X11", "")
DEB = Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None


def run(args, timeout=120, check=True, **kw):
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kw)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} ended with {result.returncode}:\n{result.stdout}{result.stderr}")
    return result


def apt_get(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return run(["apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", "-q", *args], timeout=900, env=env)


def package_state():
    result = run(["dpkg-query", "-W", "-f", "${db:Status-Abbrev}", PACKAGE], check=False)
    return result.stdout.strip() if result.returncode == 0 else "not known"


def project_version():
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    return re.search(r"project\(\S+ VERSION (\S+)", text).group(1)


def packaging_doc_deb_section():
    text = (SOURCE_DIR / "docs/packaging.md").read_text()
    start = text.index("\n## The Debian package")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def find_windows(name, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        found = run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"], check=False).stdout.split()
        if found or time.monotonic() > deadline:
            return found
        time.sleep(0.2)


class PackageContentsTest(unittest.TestCase):
    """What the package holds, before anything is installed."""

    @classmethod
    def setUpClass(cls):
        cls.tree = Path(tempfile.mkdtemp(prefix="desk-deb-"))
        run(["dpkg-deb", "-x", str(DEB), str(cls.tree)])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", str(DEB), name]).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), PACKAGE)
        self.assertEqual(self.field("Version"), project_version())
        # Computed from the binary by dpkg-shlibdeps, not typed in.
        depends = [d.strip().split(" ")[0] for d in self.field("Depends").split(",")]
        for library in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libbrotli1"):
            self.assertIn(library, depends)
        # The programs of the engine's web-process sandbox.
        for program in ("bubblewrap", "xdg-dbus-proxy"):
            self.assertIn(program, depends)

    def test_files(self):
        usr = self.tree / "usr"
        self.assertTrue(os.access(usr / "bin" / PACKAGE, os.X_OK))
        for size in ICON_SIZES:
            self.assertTrue((usr / "share/icons/hicolor" / size / "apps" / f"{PACKAGE}.png").is_file(), size)
        self.assertTrue((usr / "share/icons/hicolor/scalable/apps" / f"{PACKAGE}.svg").is_file())
        self.assertEqual((usr / "share/icons/hicolor/48x48/apps" / f"{PACKAGE}.png").read_bytes(),
                         (SOURCE_DIR / "icons/48x48.png").read_bytes())
        for doc in ("copyright", "changelog.gz"):
            self.assertTrue((usr / "share/doc" / PACKAGE / doc).is_file(), doc)
        self.assertTrue((usr / "share/man/man1" / f"{PACKAGE}.1.gz").is_file())
        # The shell's Spanish texts, where the installed program looks for them.
        with open(usr / "share/locale/es/LC_MESSAGES" / f"{PACKAGE}.mo", "rb") as catalogue:
            self.assertEqual(gettext.GNUTranslations(catalogue).gettext("Permission request"), "Solicitud de permiso")
        # Stripped: no debugging sections left in the program.
        sections = run(["objdump", "-h", str(usr / "bin" / PACKAGE)]).stdout
        self.assertNotIn(".debug_info", sections)

    def test_desktop_entry_is_valid(self):
        entry = self.tree / "usr/share/applications" / f"{PACKAGE}.desktop"
        result = run(["desktop-file-validate", str(entry)], check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # Hints are advice; warnings are not let through either.
        self.assertNotIn("warning:", result.stdout + result.stderr)

    def test_appstream_metadata_is_valid(self):
        metainfo = self.tree / "usr/share/metainfo" / f"{IDENTIFIER}.metainfo.xml"
        result = run(["appstreamcli", "validate", "--no-net", "--explain", str(metainfo)], check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("W: ", result.stdout)
        text = metainfo.read_text()
        self.assertIn(f"<id>{IDENTIFIER}</id>", text)
        self.assertIn(f'<release version="{project_version()}"', text)
        self.assertIn(f"<launchable type=\"desktop-id\">{PACKAGE}.desktop</launchable>", text)

    def test_lintian_finds_no_error_and_the_packaging_doc_names_every_warning(self):
        result = run(["lintian", "--fail-on", "error", "--no-tag-display-limit", str(DEB)], check=False, timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        warnings = sorted({line.split()[2] for line in result.stdout.splitlines() if line.startswith("W: ")})
        section = packaging_doc_deb_section()
        for tag in warnings:
            self.assertIn(f"`{tag}`", section, f"lintian warns {tag}; docs/packaging.md says nothing of it")


class InstallRunPurgeTest(unittest.TestCase):
    """apt installs it, the installed program runs, purging leaves only the user's data."""

    def setUp(self):
        if package_state() != "not known" and not package_state().startswith("un"):
            apt_get("purge", PACKAGE)
        self.home = Path(tempfile.mkdtemp(prefix="desk-deb-home-"))
        self.addCleanup(shutil.rmtree, self.home, True)

    def environment(self):
        runtime = self.home / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        return dict(os.environ, HOME=str(self.home), XDG_DATA_HOME=str(self.home / "data"),
                    XDG_CACHE_HOME=str(self.home / "cache"), XDG_CONFIG_HOME=str(self.home / "config"),
                    XDG_RUNTIME_DIR=str(runtime), DBUS_SESSION_BUS_ADDRESS="disabled:", NO_AT_BRIDGE="1")

    def start_installed_program_and_close_it(self):
        stderr_path = self.home / "stderr.txt"
        with open(stderr_path, "w") as stderr:
            # The program as a user starts it: by name, from the search path.
            process = subprocess.Popen([PACKAGE], env=self.environment(), stdout=subprocess.DEVNULL, stderr=stderr)
        try:
            windows = find_windows("Vorlena")
            self.assertEqual(len(windows), 1, "one window titled Vorlena; stderr:\n" + stderr_path.read_text())
            run([X11_TOOL, "close", windows[0]])
            self.assertEqual(process.wait(timeout=30), 0, stderr_path.read_text())
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    def test_install_run_purge(self):
        apt_get("install", "--no-install-recommends", str(DEB))
        self.assertEqual(package_state(), "ii")
        self.assertEqual(shutil.which(PACKAGE), f"/usr/bin/{PACKAGE}")
        installed = run(["dpkg-query", "-L", PACKAGE]).stdout.split("\n")
        installed = [Path(p) for p in installed if p.strip() and p != "/."]

        self.start_installed_program_and_close_it()
        data_folder = self.home / "data" / IDENTIFIER
        self.assertTrue(data_folder.is_dir(), "the program made its data folder")
        login = data_folder / "login-kept-by-the-user"
        login.write_text("the login")
        before = sorted(p.relative_to(self.home) for p in self.home.rglob("*"))

        apt_get("purge", PACKAGE)
        self.assertEqual(package_state(), "not known", "purged, not even its configuration is known")
        for path in installed:
            if path.is_dir() and not path.is_symlink():
                # Folders of the system (/usr/share/icons/hicolor/...) stay; the package's own go.
                owners = run(["dpkg-query", "-S", str(path)], check=False)
                self.assertEqual(owners.returncode, 0, f"{path} is left and no other package owns it")
            else:
                self.assertFalse(path.exists() or path.is_symlink(), f"{path} is left")
        self.assertEqual(list(Path("/var/lib/dpkg/info").glob(f"{PACKAGE}.*")), [])
        self.assertEqual(login.read_text(), "the login")
        self.assertEqual(sorted(p.relative_to(self.home) for p in self.home.rglob("*")), before,
                         "the user's folders are as the program left them")


if __name__ == "__main__":
    if DEB is None or not DEB.is_file():
        sys.exit("usage: test_deb.py PACKAGE.deb")
    if not X11_TOOL or not os.environ.get("DISPLAY") or os.geteuid() != 0:
        sys.exit("needs root, a display and DESK_E2E_X11")
    unittest.main(verbosity=2)
