#!/usr/bin/env bash
# Validates the built VST3 and LV2 plug-ins with pluginval at strictness level 10.
#   scripts/validate.sh [build folder]      (default: build/test, as scripts/test.sh builds it)
# pluginval is $PLUGINVAL when set, otherwise ../shared/tools/pluginval beside the repository.
# Runs under xvfb-run when there is no display, with a home folder of its own inside the build
# folder, so that nothing is written to the real one. Exits non-zero if pluginval is missing or
# either format fails.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build/test}" && pwd)"
pluginval="${PLUGINVAL:-$root/../shared/tools/pluginval}"

if [[ ! -x "$pluginval" ]]; then
    echo "pluginval not found at $pluginval (set PLUGINVAL to its path)" >&2
    exit 1
fi

find_artefact() {
    local found
    found="$(find "$build/Astrel_artefacts" -mindepth 3 -maxdepth 3 -path "*/$1/$2" -print -quit 2>/dev/null || true)"

    if [[ -z "$found" ]]; then
        echo "No $2 in $build/Astrel_artefacts: build the targets Astrel_VST3 and Astrel_LV2 first" >&2
        exit 1
    fi

    echo "$found"
}

vst3="$(find_artefact VST3 Astrel.vst3)"
lv2="$(find_artefact LV2 Astrel.lv2)"

home="$build/pluginval-home"
rm -rf "$home"
mkdir -p "$home"

# The plug-ins share a field with every Astrel of the user; pluginval's get one of their own.
export ASTREL_FIELD="pluginval-$$"

run() {
    if [[ -z "${DISPLAY:-}" ]]; then
        HOME="$home" xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
    else
        HOME="$home" "$@"
    fi
}

log="$build/pluginval.log"

# pluginval dies of SIGSEGV now and then while quitting, in its own code after its main returned
# (a core dump shows no frame of the plug-in), in about one run in five of the JUCE 8 VST3 here.
# Its output goes to a pipe, so it is made line-buffered: otherwise the tail of it, SUCCESS
# included, is lost with the process, and the death looks as if it came in the last test that
# started. A death by a signal is reported, with where it came, and the plug-in is validated
# again, three times in all; a test that fails, or a third death, fails.
validate() {
    local attempt status

    for attempt in 1 2 3; do
        status=0
        run stdbuf -oL -eL "$pluginval" --strictness-level 10 --validate "$1" 2>&1 | tee "$log" || status="${PIPESTATUS[0]}"

        if ((status <= 128)); then
            return "$status"
        fi

        local when="before reporting SUCCESS, in: $(grep '^Starting tests in:' "$log" | tail -1)"
        grep -qx "SUCCESS" "$log" && when="after reporting SUCCESS"
        echo "pluginval died of signal $((status - 128)) $when (attempt $attempt of 3)" >&2
    done

    return "$status"
}

# pluginval takes an LV2 plug-in by its bundle folder, given with a trailing slash.
for plugin in "$vst3" "$lv2/"; do
    echo "pluginval --strictness-level 10: $plugin"
    validate "$plugin"
done

echo "pluginval passed the VST3 and the LV2 at strictness level 10"
