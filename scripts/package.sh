#!/usr/bin/env bash
# Builds what a user installs into build/packages:
#   vorlena-desktop_<version>_<arch>.deb     the Debian package (CPack, Release
#                                            build with Debian's build flags)
#   vorlena-desktop-<version>-setup.exe      the Windows installer (NSIS, from
#                                            the mingw-w64 build)
# Either one alone: scripts/package.sh deb | exe
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=${JOBS:-$(nproc)}
what=${1:-all}
out=build/packages
mkdir -p "$out"

if [ "$what" = all ] || [ "$what" = deb ]; then
  echo "== Debian package"
  # Debian's optimisation and hardening flags, all of the hardening.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  # CMake reads no CPPFLAGS: they join the compile flags.
  cppflags=$(dpkg-buildflags --get CPPFLAGS)
  CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS) cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DDESK_BUILD_TESTS=OFF >/dev/null
  cmake --build build/package -j "$jobs"
  rm -rf build/package/packages "$out"/*.deb
  (cd build/package && cpack -G DEB >/dev/null)
  cp build/package/packages/*.deb "$out"/
fi

if [ "$what" = all ] || [ "$what" = exe ]; then
  echo "== Windows installer"
  scripts/build-mingw.sh
  cmake --build --preset mingw --target desk_installer
  rm -f "$out"/*-setup.exe
  cp build/mingw/packaging/windows/*-setup.exe "$out"/
fi

ls -l "$out"
