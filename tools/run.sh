#!/usr/bin/env bash
# Installs what is missing, builds Ubix and starts the dialog in a demo folder, with the
# shipped demo data source (DSN "TEST" on demo.db), so OK with the initial values works in both
# modes. Without a display it runs the same demo transfer once with ubix-batch.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target ubix-batch ubix

demo=$top/build/release/demo
mkdir -p "$demo"
cp "$top/examples/test.xml" "$top/examples/test.xsl" "$demo/"
cp -n "$top/examples/demo.db" "$demo/" 2>/dev/null || true
export ODBCINI=$top/examples/odbc.ini
cd "$demo"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$top/build/release/app/ubix" ]; then
    echo "Starting the Ubix dialog in $demo"
    exec "$top/build/release/app/ubix"
fi

echo "No display: running the demo transfer once with ubix-batch in $demo"
"$top/build/release/batch/ubix-batch" --database --dsn TEST --sql "SELECT * FROM TEST" \
    --table TEST --xml test.xml --xslt test.xsl --result test.htm
echo "XML:    $demo/test.xml"
echo "Result: $demo/test.htm"
