#!/usr/bin/env bash
# Checks every tracked C++ file: clang-format with .clang-format (no change to make) and
# clang-tidy with .clang-tidy (no finding), on the compile commands of the configured builds:
# the fuzz targets on the fuzz build's (build/fuzz, or the second folder given), every other
# source file on build/debug's (or the first folder given). Fails on any finding, and on a
# source file that neither build compiles. UBIX_JOBS sets how many clang-tidy runs at once
# (all cores by default).
#
# --fix-naming (first, before the folders) checks nothing: it renames what
# readability-identifier-naming finds, with that check's own fixes and no other check's, in the
# sources of both builds and the project's headers they include, then formats the lines that
# grew. Build and run the tests after it: a name the check cannot see (made in a macro, spelled
# in a text or in a file that CMake generates) stays for the compiler and for review.
set -euo pipefail
cd "$(dirname "$0")/.."
fix_naming=false
if [ "${1:-}" = --fix-naming ]; then
    fix_naming=true
    shift
fi
build=${1:-build/debug}
fuzz_build=${2:-build/fuzz}

mapfile -t formatted < <(git ls-files '*.cpp' '*.h')
mapfile -t tidied < <(git ls-files '*.cpp' ':!:fuzz/*')
mapfile -t fuzz_tidied < <(git ls-files 'fuzz/*.cpp')

status=0

# Runs clang-tidy over the files in $2... with the compile commands of folder $1.
tidy() {
    local folder=$1
    shift
    if [ ! -f "$folder/compile_commands.json" ]; then
        echo "check-style: no $folder/compile_commands.json; configure that build first" >&2
        exit 2
    fi
    # run-clang-tidy takes patterns of the compile commands' file names: each file exactly.
    local patterns=() file
    for file in "$@"; do
        if ! grep -q "\"file\": \"[^\"]*/$file\"" "$folder/compile_commands.json"; then
            echo "check-style: $file is not compiled in $folder" >&2
            status=1
        fi
        patterns+=("/${file//./\\.}\$")
    done
    if $fix_naming; then
        # Only collected here: a header renamed before the other build's sources are read
        # would leave them failing to compile, and clang-tidy fixes nothing in those.
        run-clang-tidy -p "$folder" -j "${UBIX_JOBS:-$(nproc)}" -quiet \
            -checks='-*,readability-identifier-naming' \
            -export-fixes "$fixes/$(basename "$folder").yaml" "${patterns[@]}" \
            >"$folder/clang-tidy.log" 2>&1 || true
        return
    fi
    run-clang-tidy -p "$folder" -j "${UBIX_JOBS:-$(nproc)}" -quiet "${patterns[@]}" >"$folder/clang-tidy.log" 2>&1 ||
        { grep -E '(warning|error): ' "$folder/clang-tidy.log" | sort -u; status=1; }
}

if $fix_naming; then
    fixes=$(mktemp -d)
    trap 'rm -rf "$fixes"' EXIT
    tidy "$build" "${tidied[@]}"
    tidy "$fuzz_build" "${fuzz_tidied[@]}"
    # A rename in a header comes from every source that includes it; the tool applies it once.
    clang-apply-replacements "$fixes"
    clang-format -i "${formatted[@]}"
    git diff --stat | tail -n 1
    exit $status
fi

echo "== clang-format"
clang-format --dry-run --Werror "${formatted[@]}" || status=1

echo "== clang-tidy"
tidy "$build" "${tidied[@]}"
echo "== clang-tidy, fuzz targets"
tidy "$fuzz_build" "${fuzz_tidied[@]}"
exit $status
