#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds Astrel with assertions on and runs
# the whole test suite: the ThreadSanitizer run, the bounded fuzzing run, pluginval (when one
# is found) and then every CTest test.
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

run_ctest=(ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)")

if [[ -z "${DISPLAY:-}" ]]; then
    xvfb-run -a -s "-screen 0 1600x1000x24" "${run_ctest[@]}"
else
    "${run_ctest[@]}"
fi
