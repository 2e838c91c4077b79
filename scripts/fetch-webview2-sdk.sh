#!/usr/bin/env bash
# Fetches Microsoft's WebView2 SDK (NuGet package Microsoft.Web.WebView2) for
# the Windows build: its COM header (build/native/include/WebView2.h) and the
# x64 loader DLL shipped beside the program. The package is asked for by name
# through the machine's own `dotnet` client (a throwaway project that only
# downloads it), checked against the pinned SHA-256, and unpacked from the
# checked file, so nothing unchecked reaches the build. Nothing of it is ever
# committed: the destination is under build/.
# Usage: fetch-webview2-sdk.sh [destination folder]   (default build/third_party/webview2)
set -euo pipefail
cd "$(dirname "$0")/.."

# 1.0.3719.77 declares every interface the adapter uses (ICoreWebView2_13,
# ICoreWebView2Environment10, ICoreWebView2ControllerOptions3,
# ICoreWebView2Settings9, ICoreWebView2Profile).
version=1.0.3719.77
sha256=2f6be3a10a1a8d6d1fde986af4131dab344f8181fffe75590824e0f4b037ed73
dest=${1:-build/third_party/webview2}
stamp="$dest/.package"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "Microsoft.Web.WebView2 $version $sha256" ] &&
  [ -f "$dest/build/native/include/WebView2.h" ]; then
  exit 0
fi

command -v dotnet >/dev/null || { echo "fetch-webview2-sdk: the dotnet client is needed" >&2; exit 1; }

# The installed SDK's own framework: its reference pack ships with the SDK,
# so the project fetches nothing but the one package.
framework="net$(dotnet --version | cut -d. -f1).0"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/fetch.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>$framework</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
EOF
dotnet restore "$work/fetch.csproj" --packages "$work/packages" >"$work/restore.log" 2>&1 || {
  cat "$work/restore.log" >&2
  echo "fetch-webview2-sdk: dotnet restore of Microsoft.Web.WebView2 $version failed" >&2
  exit 1
}

nupkg="$work/packages/microsoft.web.webview2/$version/microsoft.web.webview2.$version.nupkg"
[ -f "$nupkg" ] || { echo "fetch-webview2-sdk: $nupkg missing after restore" >&2; exit 1; }
actual=$(sha256sum "$nupkg" | cut -d' ' -f1)
if [ "$actual" != "$sha256" ]; then
  echo "fetch-webview2-sdk: Microsoft.Web.WebView2 $version has SHA-256 $actual, expected $sha256" >&2
  exit 1
fi

# Unpack the checked file itself (not the client's own extraction).
python3 - "$nupkg" "$work/unpacked" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as package:
    for name in package.namelist():
        if name.startswith(("build/native/include/", "build/native/x64/")) or name in ("LICENSE.txt", "NOTICE.txt"):
            package.extract(name, sys.argv[2])
EOF
[ -f "$work/unpacked/build/native/include/WebView2.h" ] || {
  echo "fetch-webview2-sdk: the package has no build/native/include/WebView2.h" >&2
  exit 1
}
echo "Microsoft.Web.WebView2 $version $sha256" >"$work/unpacked/.package"
mkdir -p "$(dirname "$dest")"
rm -rf "$dest"
mv "$work/unpacked" "$dest"
echo "WebView2 SDK: Microsoft.Web.WebView2 $version in $dest"
