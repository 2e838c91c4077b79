#!/usr/bin/env bash
# Fetches Debian's source package of Brotli for the Windows build, which
# compiles its decoder (there is no mingw-w64 build of libbrotli in Debian).
# apt checks the files against the signed Sources index of the system's own
# mirror (so dpkg-source need not check the uploader's signature again);
# nothing in /etc is changed (a private source list and state dir).
# Usage: fetch-brotli-source.sh <destination folder>
set -euo pipefail
dest=${1:?destination folder}
[ -f "$dest/c/dec/decode.c" ] && exit 0

. /etc/os-release
mirror=http://deb.debian.org/debian
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
elif [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $2 !~ /^\[/ {print $2; exit}' /etc/apt/sources.list)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "deb-src $mirror $VERSION_CODENAME main" >"$work/sources.list"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
apt_opts=(-q -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" update >/dev/null
(cd "$work" && apt-get "${apt_opts[@]}" source --download-only brotli >/dev/null)
(cd "$work" && dpkg-source -q --no-check -x brotli_*.dsc unpacked >/dev/null)
mkdir -p "$(dirname "$dest")"
rm -rf "$dest"
mv "$work/unpacked" "$dest"
echo "brotli source: $(cd "$dest" && dpkg-parsechangelog -S Version) in $dest"
