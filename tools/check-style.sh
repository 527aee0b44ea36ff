#!/usr/bin/env bash
# Checks the C++ files listed below: clang-format with .clang-format (no change to make) and
# clang-tidy with .clang-tidy (no finding), on the compile commands of a configured build
# (build/debug by default, or the folder given). Fails on any finding.
#
# The files still to be made clean (or being rewritten) are in the TODO list; they join the
# checked list once they are.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/debug}

formatted=(
    app/*.cpp app/*.h batch/BatchOptions.* batch/StopWatcher.* bench/*.cpp fuzz/*.cpp fuzz/*.h
    platform/DataSources.* platform/Database.* platform/Descriptor.* platform/Exceptions.*
    platform/File.* platform/OdbcHandle.* platform/OperatorNew.cpp platform/Path.*
    platform/ReplaceFile.h platform/RunContext.* platform/String.* platform/UserInterface.h
    res/*.cpp res/*.h tests/*.cpp tests/app/*.cpp tests/app/*.h tests/support/*.cpp
    tests/support/*.h transfer/TransferCommand.* xml/XmlName.*
)
tidied=(
    app/*.cpp batch/BatchOptions.cpp batch/StopWatcher.cpp bench/*.cpp
    platform/DataSources.cpp platform/Database.cpp platform/Descriptor.cpp
    platform/Exceptions.cpp platform/File.cpp platform/OdbcHandle.cpp platform/Path.cpp
    platform/ReplaceFile.cpp platform/RunContext.cpp platform/String.cpp
    tests/*.cpp tests/app/*.cpp tests/support/*.cpp transfer/TransferCommand.cpp
    xml/XmlName.cpp
)
# TODO, format: xml/* but XmlName, transfer/Transport.*, platform/Recordset.*, batch/main.cpp,
#   platform/ReplaceFile.cpp (all being rewritten now; clean today).
# TODO, tidy: xml/* but XmlName (performance-unnecessary-value-param in XmlProcessor.cpp,
#   XmlProcessorDocument.cpp and InputResolver.cpp), transfer/Transport.cpp (the same),
#   platform/Recordset.cpp (bugprone-implicit-widening-of-multiplication-result, twice),
#   batch/main.cpp, and fuzz/*.cpp (in the fuzz build's compile commands only).

status=0
echo "== clang-format"
clang-format --dry-run --Werror "${formatted[@]}" || status=1
echo "== clang-tidy"
if [ ! -f "$build/compile_commands.json" ]; then
    echo "check-style: no $build/compile_commands.json; configure that build first" >&2
    exit 2
fi
# run-clang-tidy takes patterns of the compile commands' file names: each file exactly.
patterns=()
for file in "${tidied[@]}"; do
    patterns+=("/${file//./\\.}\$")
done
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "${patterns[@]}" >"$build/clang-tidy.log" 2>&1 ||
    { grep -E '(warning|error): ' "$build/clang-tidy.log" | sort -u; status=1; }
exit $status
