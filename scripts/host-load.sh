#!/usr/bin/env bash
# Measures what an open editor costs a host: builds the VST3 and AstrelHostLoad in Release,
# runs each configuration once without an editor and once with its editors, and prints a
# table of the process's CPU (share of one core) and of how late the host's 16 ms timer fires.
#   scripts/host-load.sh [--seconds S] [--repeat N] [--only ROW]...
# With --repeat the pair of runs is made N times, alternating, and the table shows medians.
# Rows: 16, 64, 128, 256 (busy, one editor), 128-silent, 128-two (two editors), 128-scale2.
# Columns: CPU with the editors and without (% of one core), what the editors add, and the
# host timer's lateness with the editors (mean, worst) and without them (mean), in ms, and what
# the rest of the machine spent meanwhile, with the editors and without: the X server's drawing
# and any other program, from the kernel's coarser counts (a few percent either way). Without
# editors that should be near 0; more means the run was disturbed.
# Without a display each run gets its own Xvfb.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
seconds=10
repeat=1
rows=()

while [[ $# -gt 0 ]]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --repeat) repeat="$2"; shift 2 ;;
        --only) rows+=("$2"); shift 2 ;;
        *) echo "usage: $0 [--seconds S] [--repeat N] [--only 16|64|128|256|128-silent|128-two|128-scale2]..." >&2; exit 2 ;;
    esac
done

if [[ ${#rows[@]} -eq 0 ]]; then
    rows=(16 64 128 256 128-silent 128-two 128-scale2)
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DASTREL_BUILD_BENCHMARKS=ON -DASTREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target AstrelHostLoad Astrel_VST3 -j "$(nproc)"

program="$build/bench/AstrelHostLoad"
vst3="$build/Astrel_artefacts/Release/VST3/Astrel.vst3"

# One run; prints its key=value line.
run() {
    local scale="$1"
    shift
    local command=("$program" --vst3 "$vst3" --seconds "$seconds" --scale "$scale" "$@")

    if [[ -n "${DISPLAY:-}" ]]; then
        "${command[@]}"
    else
        # The screen grows with the scale, as a high-density display's does.
        local width=$((1600 * ${scale%.*})) height=$((1000 * ${scale%.*}))
        xvfb-run -a -s "-screen 0 ${width}x${height}x24" "${command[@]}"
    fi
}

# The median of one key over the given key=value lines.
median() {
    local key="$1"
    shift
    printf '%s\n' "$@" | sed -n "s/.*\b$key=\([^ ]*\).*/\1/p" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

lines=()

for row in "${rows[@]}"; do
    instances="${row%%-*}"
    editors=1
    scale=1
    flags=()

    case "$row" in
        16 | 64 | 128 | 256) ;;
        *-silent) flags=(--silent) ;;
        *-two) editors=2 ;;
        *-scale2) scale=2 ;;
        *) echo "unknown row: $row" >&2; exit 2 ;;
    esac

    without=()
    with=()

    for ((i = 0; i < repeat; ++i)); do
        without+=("$(run "$scale" --instances "$instances" --editors 0 "${flags[@]}")")
        echo "${without[-1]}" >&2
        with+=("$(run "$scale" --instances "$instances" --editors "$editors" "${flags[@]}")")
        echo "${with[-1]}" >&2
    done

    lines+=("$instances $editors $(median silent "${with[@]}") $scale \
$(median cpu_percent "${with[@]}") $(median cpu_percent "${without[@]}") \
$(median timer_late_mean_ms "${with[@]}") $(median timer_late_max_ms "${with[@]}") \
$(median timer_late_mean_ms "${without[@]}") \
$(median rest_cpu_percent "${with[@]}") $(median rest_cpu_percent "${without[@]}")")
done

echo
printf '%-9s %-7s %-6s %-5s %9s %9s %9s %12s %11s %12s %10s %10s\n' \
    instances editors silent scale "cpu_with%" "cpu_none%" "editor+%" late_mean_ms late_max_ms late_none_ms "rest_with%" "rest_none%"

for line in "${lines[@]}"; do
    read -r instances editors silent scale with without lateMean lateMax lateNone restWith restNone <<<"$line"
    added="$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.1f", a - b }')"
    printf '%-9s %-7s %-6s %-5s %9s %9s %9s %12s %11s %12s %10s %10s\n' \
        "$instances" "$editors" "$silent" "$scale" "$with" "$without" "$added" "$lateMean" "$lateMax" "$lateNone" "$restWith" "$restNone"
done
