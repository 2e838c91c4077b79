#!/usr/bin/env bash
# Installs exactly what building, running and testing need, from Debian's
# packages. Safe to run again; skips apt when everything is present.
set -euo pipefail

packages=(
  # build
  cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
  # libraries of the core and the build-time generators
  nlohmann-json3-dev libbrotli-dev libpng-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev nodejs
  # the Linux shell: GTK 3 + WebKitGTK 4.1, and a virtual display for headless runs
  libwebkit2gtk-4.1-dev xvfb xauth xdotool x11-utils imagemagick dbus
  # the engine's web-process sandbox (also dependencies of the .deb)
  bubblewrap xdg-dbus-proxy
  # a window manager for the end-to-end tests of minimising, maximising and focus
  openbox
  # the shell's translations (msgfmt compiles po/*.po)
  gettext
  # the stand-in desktop notification service of the end-to-end tests
  python3-gi
  # the Windows build and its tests under Wine
  g++-mingw-w64-x86-64 mingw-w64-tools wine wine64 python3-pefile
  # Brotli's Debian source package, unpacked for the Windows build
  dpkg-dev
  # the packages (scripts/package.sh) and their checks
  nsis lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm fetches the pinned Unicode data of the build (scripts/fetch-unicode-data.sh);
# some builds of nodejs carry it, Debian's has it as a package of its own.
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
