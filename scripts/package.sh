#!/usr/bin/env bash
# Makes the archive a user installs Astrel from, Astrel-<version>-linux-<machine>.tar.gz: one
# top folder of that name holding the VST3 and LV2 bundles, LICENSE and INSTALL.txt.
#   scripts/package.sh                            builds Release in build/release first, as
#                                                 scripts/run.sh does, and packages that
#   scripts/package.sh BUILD [OUTPUT]             packages what the build folder BUILD holds,
#                                                 without building
# The archive goes to OUTPUT (default build/package); the last line printed is its path.
# The bundles are taken through the build's install rules (cmake --install).
#
# For Windows, Astrel-<version>-windows-x86_64.zip: one top folder of that name holding the VST3
# bundle, the Standalone (Astrel.exe), LICENSE and INSTALL.txt.
#   scripts/package.sh windows                    builds with scripts/windows.sh first
#   scripts/package.sh windows BUILD [OUTPUT]     packages that Windows build folder
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version="$(tr -d '[:space:]' < "$root/VERSION")"

package_for_windows() {
    local build output top archive name="Astrel-$version-windows-x86_64"

    if [[ -n "${1:-}" ]]; then
        build="$(cd "$1" && pwd)"
    else
        build="$root/build/windows"
        "$root/scripts/windows.sh" build
    fi

    output="${2:-$root/build/package}"
    mkdir -p "$output"
    output="$(cd "$output" && pwd)"
    work="$(mktemp -d "$output/.packaging.XXXXXX")"
    trap 'rm -rf "$work"' EXIT

    local artefacts="$build/Astrel_artefacts/Release"
    top="$work/$name"
    mkdir -p "$top"
    cp -R "$artefacts/VST3/Astrel.vst3" "$top/Astrel.vst3"
    cp "$artefacts/Standalone/Astrel.exe" "$top/Astrel.exe"
    cp "$root/LICENSE" "$top/LICENSE"

    sed 's/$/\r/' >"$top/INSTALL.txt" <<EOF
Astrel $version, 2D Stereo Panning by Orlimund Audio, for Windows on x86-64

This folder holds the panner twice:
  Astrel.vst3   the VST3 plug-in, a folder as VST3 hosts expect it
  Astrel.exe    the Standalone program, which plays an audio input through Astrel

To install the plug-in for every user of the computer, copy the folder Astrel.vst3 into
  C:\Program Files\Common Files\VST3
(as an administrator), then let the host scan for new plug-ins. To uninstall, delete that
folder again. The Standalone runs from wherever it is put.

Built with MinGW-w64 and tested under Wine; it needs nothing but Windows' own libraries.

Astrel is free software under the GNU General Public License, version 3 (GPL-3.0); see LICENSE.
EOF

    archive="$output/$name.zip"
    rm -f "$archive"
    (cd "$work" && cmake -E tar cf "$archive.partial" --format=zip "$name")
    mv "$archive.partial" "$archive"
    echo "$archive"
}

if [[ "${1:-}" == "windows" ]]; then
    package_for_windows "${2:-}" "${3:-}"
    exit 0
fi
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
