#!/usr/bin/env bash
# Installs what is missing, builds Ubix and starts the dialog in a demo folder with the demo
# data source (DSN "TEST" on the folder's demo.db), so OK with the initial values works in both
# modes. The folder's files are made only where they are missing: what a user changed there
# stays. Without a display it runs the same demo transfer once with ubix-batch.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

tools/install-deps.sh
cmake --preset release -DUBIX_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" --target ubix-batch ubix

demo=$top/build/release/demo
mkdir -p "$demo"
for name in demo.db test.xml test.xsl; do
    [ -e "$demo/$name" ] || cp "$top/examples/$name" "$demo/"
done
# The example data source names the installed demo.db; this one names the folder's own.
[ -e "$demo/odbc.ini" ] ||
    sed "s|/usr/share/ubix/examples|$demo|g" "$top/examples/odbc.ini" >"$demo/odbc.ini"
export ODBCINI=$demo/odbc.ini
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
