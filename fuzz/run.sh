#!/bin/sh
# Runs one fuzz target for a given time: fuzz/run.sh TARGET SECONDS [WORKERS]
#   TARGET   file_mode, recordset, formatter, stream or sort
#   SECONDS  total run time
#   WORKERS  parallel fuzzing processes sharing one corpus (default 1; libFuzzer's fork mode)
# Builds the targets when needed in $UBIX_FUZZ_BUILD (default build/fuzz in the source tree). With
# UBIX_FUZZ_XERCES_LIB set to a folder, its libxerces-c is loaded instead of the system's.
# The growing corpus, crash artifacts and logs stay in the build folder, outside the source
# tree; the committed seeds in fuzz/corpus/TARGET are only read. Prints the executions and
# coverage at the end.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 file_mode|recordset|formatter|stream|sort SECONDS [WORKERS]" >&2
    exit 2
fi
target=$1
seconds=$2
workers=${3:-1}
case $target in
file_mode | recordset | formatter | stream | sort) ;;
*)
    echo "$0: unknown target '$target'" >&2
    exit 2
    ;;
esac

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${UBIX_FUZZ_BUILD:-$source_dir/build/fuzz}
if [ ! -f "$build_dir/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUBIX_BUILD_FUZZ=ON \
        -DUBIX_BUILD_GUI=OFF -DUBIX_BUILD_TESTS=OFF -DUBIX_BUILD_BENCH=OFF
fi
cmake --build "$build_dir" --target "fuzz_$target"

# The target changes into a private temporary folder, so every path given here is absolute.
run_dir=$build_dir/runs/$target
corpus=$run_dir/corpus
mkdir -p "$corpus" "$run_dir/artifacts"
log=$run_dir/fuzz.log

# An instrumented build of the XML parser library (fuzz/README.md) gives the fuzzer coverage
# inside the parser too; the system's XSLT library then loads it in place of its own.
if [ -n "${UBIX_FUZZ_XERCES_LIB:-}" ]; then
    export LD_LIBRARY_PATH=$UBIX_FUZZ_XERCES_LIB${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
fi

# Stack overflow (a stylesheet that recurses forever) is reported as a crash, not hidden.
# Leaks are checked after every input that allocated more than it freed.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=0:handle_abort=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

set -- "$build_dir/fuzz/fuzz_$target" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=8192 \
    -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$run_dir/artifacts/" \
    -dict="$source_dir/fuzz/xml.dict" \
    "$corpus" "$source_dir/fuzz/corpus/$target"
status=0
if [ "$workers" -gt 1 ]; then
    # Fork mode: the workers share the corpus and the parent reports the merged figures.
    # A crash stops the run, as with one worker.
    (cd "$run_dir" && "$@" -fork="$workers") >"$log" 2>&1 || status=$?
else
    "$@" >"$log" 2>&1 || status=$?
fi

echo "target $target, $seconds s, $workers worker(s), exit status $status"
grep -E '^#[0-9]+' "$log" | tail -n 1 || true
grep -E '^stat::' "$log" || true
echo "corpus: $(ls "$corpus" | wc -l) files, $(du -sk "$corpus" | cut -f1) KiB"
ls "$run_dir/artifacts" | sed 's/^/artifact: /'
exit $status
