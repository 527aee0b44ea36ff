#!/usr/bin/env bash
# Installs what is missing, builds Ubix and runs every test: the normal build, then the whole
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer, the core and batch tests
# under ThreadSanitizer, a short run of each fuzz target from its seeds (a clang build of its
# own), the format and static checks (tools/check-style.sh); then builds the Debian package
# and checks it (tools/package-check.sh).
#
# UBIX_WARNINGS_AS_ERRORS=ON in the environment (.ci/run sets it) makes every warning of the
# builds an error.
#
# The asan preset links libodbcinst into every program: the SQLite driver loads it for its
# configuration cache and the driver manager unloads it again after the connection, which
# leaves that cache looking leaked to LeakSanitizer. Kept loaded, the cache stays reachable.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --test --fuzz

jobs=$(nproc)
werror=-DUBIX_WARNINGS_AS_ERRORS=${UBIX_WARNINGS_AS_ERRORS:-OFF}
for preset in debug asan tsan; do
    echo "== $preset build"
    cmake --preset "$preset" "$werror" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== $preset tests"
    if [ "$preset" = tsan ]; then
        # The dialog's tests run Qt, which is not instrumented: the core and batch tests.
        ctest --preset "$preset" -j "$jobs" -E '^app\.'
    else
        ctest --preset "$preset" -j "$jobs"
    fi
done

echo "== fuzz build"
cmake --preset fuzz "$werror" >/dev/null
cmake --build --preset fuzz -j "$jobs"
echo "== fuzz runs"
ctest --preset fuzz -j "$jobs"

echo "== style"
tools/check-style.sh build/debug build/fuzz

bash tools/package-check.sh
