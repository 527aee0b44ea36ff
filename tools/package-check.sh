#!/usr/bin/env bash
# Builds the Debian package from a release build, checks it with lintian (errors fail, warnings
# are shown) and runs the programs unpacked from it: their versions, and the demo transfer in
# database mode and in file mode on the shipped demo data source.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

echo "== package"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
cmake --build --preset release --target package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
deb=$(ls build/release/ubix_"$version"-*_*.deb)

echo "== lintian $deb"
lintian --fail-on error "$deb"

unpacked=$(mktemp -d "${TMPDIR:-/tmp}/ubix-package.XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
bin=$unpacked/usr/bin

check() { # what, expected, actual
    if [ "$2" != "$3" ]; then
        echo "package-check: $1: expected '$2', got '$3'" >&2
        exit 1
    fi
}
check "ubix-batch --version" "ubix-batch $version" "$("$bin/ubix-batch" --version)"
check "ubix --version" "ubix $version" "$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/ubix" --version)"

demo=$unpacked/demo
mkdir "$demo"
cp examples/demo.db examples/test.xsl "$demo/"
cd "$demo"
export ODBCINI=$top/examples/odbc.ini
echo "SELECT * FROM TEST" >query.sql
"$bin/ubix-batch" --database --dsn TEST --sql-file query.sql --table TEST --xml test.xml \
    --xslt test.xsl --result database.htm
cmp test.xml "$top/examples/test.xml"
"$bin/ubix-batch" --xml test.xml --xslt test.xsl --result - >file.htm
cmp database.htm file.htm
grep -q '<td>' file.htm
echo "package-check: $(basename "$deb") is fine"
