#!/usr/bin/env bash
# Installs what is missing, builds Ubix and runs every test: the normal build, then the whole
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer; then builds the Debian
# package and checks it (tools/package-check.sh).
#
# The asan preset links libodbcinst into every program: the SQLite driver loads it for its
# configuration cache and the driver manager unloads it again after the connection, which
# leaves that cache looking leaked to LeakSanitizer. Kept loaded, the cache stays reachable.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --test

jobs=$(nproc)
for preset in debug asan; do
    echo "== $preset build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== $preset tests"
    ctest --preset "$preset" -j "$jobs"
done

bash tools/package-check.sh
