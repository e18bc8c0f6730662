#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds Astrel with assertions on and runs
# the whole test suite: the ThreadSanitizer run, the bounded fuzzing run, pluginval (when one
# is found) and then every CTest test. Then, when the JUCE 8 archive is found beside the
# repository, builds the plug-ins and the suite once more against that JUCE and runs pluginval
# and every CTest test on that build too. Last, it cross-builds the Windows VST3, Standalone and
# test programs and runs those tests under Wine (scripts/windows.sh).
# Exits non-zero if anything fails.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/test"

"$root/scripts/install-deps.sh" test
"$root/scripts/format.sh" --check

# Debug keeps JUCE's assertions on; -O1 keeps the audio tests quick.
cmake -S "$root" -B "$build" \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1" \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1" \
    -DASTREL_BUILD_TESTS=ON
cmake --build "$build" -j "$(nproc)"

# The data-race check and a bounded fuzzing run, each in a build of its own.
"$root/scripts/tsan.sh"
"$root/scripts/fuzz.sh" 25

# pluginval on the VST3 and the LV2 just built, when there is a pluginval to run.
pluginval="${PLUGINVAL:-$root/../shared/tools/pluginval}"

if [[ -x "$pluginval" ]]; then
    PLUGINVAL="$pluginval" "$root/scripts/validate.sh" "$build"
else
    echo "NOT VALIDATED: no pluginval at $pluginval (set PLUGINVAL to its path); the plug-ins were not checked with pluginval"
fi

run_ctest() {
    local command=(ctest --test-dir "$1" --output-on-failure --timeout 600 -j "$(nproc)")

    if [[ -z "${DISPLAY:-}" ]]; then
        xvfb-run -a -s "-screen 0 1600x1000x24" "${command[@]}"
    else
        "${command[@]}"
    fi
}

run_ctest "$build"

# The same build, pluginval and suite against JUCE 8, from the archive beside the repository,
# unpacked once into build/juce8.
build8="$root/build/test-juce8"

test_on_juce8() {
    local juce8="$1"

    cmake -S "$root" -B "$build8" \
        -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_FLAGS_DEBUG="-O1" \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1" \
        -DASTREL_BUILD_TESTS=ON \
        -DASTREL_JUCE_DIR="$juce8"
    cmake --build "$build8" -j "$(nproc)"

    if [[ -x "$pluginval" ]]; then
        PLUGINVAL="$pluginval" "$root/scripts/validate.sh" "$build8"
    else
        echo "NOT VALIDATED ON JUCE 8: no pluginval at $pluginval"
    fi

    run_ctest "$build8"
}

unpacked=0
juce8="$("$root/scripts/unpack-juce8.sh")" || unpacked=$?

if [[ $unpacked -eq 0 ]]; then
    test_on_juce8 "$juce8"
elif [[ $unpacked -eq 3 ]]; then
    echo "NOT TESTED ON JUCE 8: no JUCE 8 archive at $root/../shared/juce/JUCE-8.0.12.tar.xz"
else
    exit "$unpacked"
fi

# The Windows build, cross-built with MinGW-w64 and tested under Wine.
"$root/scripts/windows.sh" test
