#!/usr/bin/env bash
# Unpacks ../shared/juce/JUCE-8.0.12.tar.xz beside the repository into build/juce8 (once) and
# prints the JUCE folder. Exits 3, printing nothing, when the archive is not there.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
archive="$root/../shared/juce/JUCE-8.0.12.tar.xz"
parent="$root/build/juce8"
juce8="$parent/JUCE-8.0.12"

if [[ ! -f "$juce8/CMakeLists.txt" ]]; then
    [[ -f "$archive" ]] || exit 3

    # Unpacked beside its final place and moved there whole, so that an interrupted unpack is
    # never taken for a finished one.
    rm -rf "$parent/unpacking" "$juce8"
    mkdir -p "$parent/unpacking"
    tar -xJf "$archive" -C "$parent/unpacking"
    mv "$parent/unpacking/JUCE-8.0.12" "$juce8"
    rm -rf "$parent/unpacking"
fi

echo "$juce8"
