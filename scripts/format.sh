#!/usr/bin/env bash
# Formats the C++ sources with the repository's .clang-format.
#   scripts/format.sh           rewrites every file that is not formatted
#   scripts/format.sh --check   lists those files and fails if there is any
# Debian 12's clang-format (version 14) is the reference: other versions lay out some
# constructs differently.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
formatter="$(command -v clang-format-14 || command -v clang-format || true)"

if [[ -z "$formatter" ]]; then
    echo "clang-format is missing: scripts/install-deps.sh test installs it" >&2
    exit 1
fi

mapfile -t files < <(git -C "$root" ls-files '*.cpp' '*.h')
unformatted=()

for file in "${files[@]}"; do
    if ! "$formatter" --style=file "$root/$file" | cmp -s - "$root/$file"; then
        unformatted+=("$file")
    fi
done

if [[ "${1:-}" == "--check" ]]; then
    if [[ ${#unformatted[@]} -gt 0 ]]; then
        echo "Not formatted (run scripts/format.sh):" >&2
        printf '  %s\n' "${unformatted[@]}" >&2
        exit 1
    fi

    echo "Formatting: ${#files[@]} files follow .clang-format"
    exit 0
fi

for file in "${unformatted[@]}"; do
    "$formatter" --style=file -i "$root/$file"
    echo "formatted $file"
done
