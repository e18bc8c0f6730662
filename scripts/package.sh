#!/usr/bin/env bash
# Makes the archive a user installs Astrel from, Astrel-<version>-linux-<machine>.tar.gz: one
# top folder of that name holding the VST3 and LV2 bundles, LICENSE and INSTALL.txt.
#   scripts/package.sh                            builds Release in build/release first, as
#                                                 scripts/run.sh does, and packages that
#   scripts/package.sh BUILD [OUTPUT]             packages what the build folder BUILD holds,
#                                                 without building
# The archive goes to OUTPUT (default build/package); the last line printed is its path.
# The bundles are taken through the build's install rules (cmake --install).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version="$(tr -d '[:space:]' < "$root/VERSION")"
name="Astrel-$version-linux-$(uname -m)"

if [[ -n "${1:-}" ]]; then
    build="$(cd "$1" && pwd)"
else
    build="$root/build/release"
    "$root/scripts/install-deps.sh" build
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DASTREL_BUILD_TESTS=OFF
    cmake --build "$build" --target Astrel_VST3 Astrel_LV2 Astrel_Standalone -j "$(nproc)"
fi

output="${2:-$root/build/package}"
mkdir -p "$output"
output="$(cd "$output" && pwd)"

work="$(mktemp -d "$output/.packaging.XXXXXX")"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null

top="$work/$name"
mkdir -p "$top"
mv "$work/prefix/lib/vst3/Astrel.vst3" "$work/prefix/lib/lv2/Astrel.lv2" "$top/"
cp "$root/LICENSE" "$top/LICENSE"

cat >"$top/INSTALL.txt" <<EOF
Astrel $version, 2D Stereo Panning by Orlimund Audio, for Linux on $(uname -m)

This folder holds two plug-ins of the same panner:
  Astrel.vst3   for VST3 hosts
  Astrel.lv2    for LV2 hosts

To install them for yourself, copy them into the folders hosts search:
  mkdir -p ~/.vst3 ~/.lv2
  cp -R Astrel.vst3 ~/.vst3/
  cp -R Astrel.lv2 ~/.lv2/

Or, as root, for every user of the machine:
  mkdir -p /usr/lib/vst3 /usr/lib/lv2
  cp -R Astrel.vst3 /usr/lib/vst3/
  cp -R Astrel.lv2 /usr/lib/lv2/

Then let the host scan for new plug-ins. To uninstall, delete the two folders again.
The plug-ins were built on Debian 12 and use the system's FreeType, libpng, libjpeg and zlib
libraries, which desktop systems have.

Astrel is free software under the GNU General Public License, version 3 (GPL-3.0); see LICENSE.
EOF

archive="$output/$name.tar.gz"
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner -czf "$archive.partial" "$name"
mv "$archive.partial" "$archive"
echo "$archive"
