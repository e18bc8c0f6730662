#!/usr/bin/env bash
# Cross-builds Astrel for 64-bit Windows with MinGW-w64 against Debian's JUCE 7.0.5, in Release.
#   scripts/windows.sh build   the VST3 and the Standalone, in build/windows
#   scripts/windows.sh test    those, the test programs, and runs the tests under Wine, with a
#                              Wine prefix of their own (under xvfb-run when there is no display)
# JUCE 8 no longer builds with MinGW. Debian's JUCE leaves out the PNG and JPEG code Windows
# needs (Linux uses the system's libraries), so it is copied once into build/juce7-windows with
# the same libpng that JUCE 8's archive bundles, and that archive's libjpeg as a library of its
# own.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-build}"
build="$root/build/windows"
juce="$root/build/juce7-windows"

if [[ "$mode" == "test" ]]; then
    "$root/scripts/install-deps.sh" test
else
    "$root/scripts/install-deps.sh" windows
fi

unpacked=0
juce8="$("$root/scripts/unpack-juce8.sh")" || unpacked=$?

if [[ $unpacked -eq 3 ]]; then
    echo "NOT BUILT FOR WINDOWS: the image libraries come from JUCE 8's archive, which is not at $root/../shared/juce/JUCE-8.0.12.tar.xz"
    exit 0
elif [[ $unpacked -ne 0 ]]; then
    exit "$unpacked"
fi

prepare_juce() {
    local debian_cmake=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5
    local debian_modules=/usr/share/juce/modules
    local image_formats="$juce8/modules/juce_graphics/image_formats"

    [[ -f "$juce/prepared" ]] && return

    rm -rf "$juce"
    mkdir -p "$juce"
    cp -r "$debian_modules" "$juce/modules"
    cp -r "$debian_cmake" "$juce/cmake"
    sed -i -e "s#$debian_modules#$juce/modules#g" -e "s#$debian_cmake#$juce/cmake#g" "$juce"/cmake/*.cmake

    # Debian's header forces the bundled libpng off; the rest of its choices stay.
    sed -i '/^#define JUCE_INCLUDE_PNGLIB_CODE 0/d' "$juce/modules/juce_core/juce_core.h"
    cp -r "$image_formats/pnglib" "$juce/modules/juce_graphics/image_formats/pnglib"

    # JUCE compiles its libjpeg as one unit, so two of its files lean on each other; built file
    # by file they need back the marker list and the include that JUCE commented out.
    cp -r "$image_formats/jpglib" "$juce/jpeg"
    sed -i -e 's#^/\*typedef enum {#typedef enum {#' -e 's#^} JPEG_MARKER;\*/#} JPEG_MARKER;#' "$juce/jpeg/jdmarker.c"
    sed -i 's#^//\#include "jmemsys.h"#\#include "jmemsys.h"#' "$juce/jpeg/jmemnobs.c"
    # JUCE reads the library's own "boolean" inside a namespace of its own, also where the
    # Windows headers have declared theirs (the same unsigned char) outside it.
    perl -0pi -e 's/#ifndef __RPCNDR_H__[^\n]*\n(typedef unsigned char boolean;\r?\n)#endif/$1/' "$juce/jpeg/jconfig.h"

    touch "$juce/prepared"
}

prepare_juce

configure_options=(
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
    -DCMAKE_BUILD_TYPE=Release
    -DJUCE_DIR="$juce/cmake"
    -DASTREL_WINDOWS_JPEG_DIR="$juce/jpeg"
)

if [[ "$mode" == "test" ]]; then
    configure_options+=(-DASTREL_BUILD_TESTS=ON)
else
    configure_options+=(-DASTREL_BUILD_TESTS=OFF)
fi

cmake -S "$root" -B "$build" "${configure_options[@]}"
cmake --build "$build" -j "$(nproc)"

if [[ "$mode" != "test" ]]; then
    echo "Built for Windows: $build/Astrel_artefacts/Release"
    exit 0
fi

export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

run_with_display() {
    if [[ -z "${DISPLAY:-}" ]]; then
        xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
    else
        "$@"
    fi
}

# One Wine server for the whole run: each program started under Wine then starts quickly. The
# prefix is made on the first run.
mkdir -p "$WINEPREFIX"
"$wineserver" -p
trap '"$wineserver" -k || true' EXIT
"$wine" wineboot --init >/dev/null 2>&1

# The package the Windows test program unpacks and loads.
rm -f "$build"/package/Astrel-*-windows-x86_64.zip
"$root/scripts/package.sh" windows "$build" "$build/package"

# Each program runs whole: under Wine a process of its own for every test would cost more than
# the tests themselves. Tests that fail are run once more, alone and printed by name, and the run
# fails if any of them fails again: one of the tests starts 256 Wine processes at once, and once
# in a few runs Wine has been seen to lose one of them.
run_program() {
    local program="$build/tests/$1.exe" log="$build/tests/$1.log" failed

    echo "== $1.exe under Wine"

    if run_with_display "$wine" "$program" --gtest_brief=1 2>&1 | tee "$log"; then
        return 0
    fi

    failed="$(grep -oP '^\[  FAILED  \] \K[^ ,]+\.[^ ,]+' "$log" | sort -u | paste -sd: -)"
    [[ -n "$failed" ]] || return 1

    echo "== $1.exe under Wine, once more, the tests that failed: $failed"
    run_with_display "$wine" "$program" --gtest_brief=1 --gtest_filter="$failed"
}

status=0

for program in AstrelTests AstrelHostTests; do
    run_program "$program" || status=1
done

exit "$status"
