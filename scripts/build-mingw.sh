#!/usr/bin/env bash
# Cross-builds the Windows program (build/mingw/.../vorlena-desktop.exe) and
# its Wine test programs with mingw-w64. The build-time generators run on this
# machine, so the native build's tools are built first; the Brotli decoder is
# compiled from Debian's source package and Microsoft's WebView2 SDK comes from
# its NuGet package, both fetched once into build/third_party.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

scripts/fetch-brotli-source.sh build/third_party/brotli
scripts/fetch-webview2-sdk.sh build/third_party/webview2

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target tools/all

cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs"
