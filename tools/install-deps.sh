#!/usr/bin/env bash
# Installs the Debian packages Ubix needs to build, run and test; does nothing when they are
# all there already. Run as root (or through sudo).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libxerces-c-dev libxalan-c-dev libmimalloc-dev
    unixodbc unixodbc-dev odbcinst libsqliteodbc odbc-postgresql odbc-mariadb
    qt6-base-dev qt6-base-dev-tools libqt6test6 libgl-dev
    libgtest-dev
    postgresql-15 mariadb-server python3
    xvfb xauth
    dpkg-dev lintian
)
for option in "$@"; do
    case "$option" in
    --bench) packages+=(python3-pyodbc python3-lxml xsltproc time sqlite3 linux-perf) ;;
    --fuzz) packages+=(clang libclang-rt-dev libsqlite3-dev) ;;
    --icons) packages+=(librsvg2-bin) ;;
    *) echo "install-deps: unknown option $option (--bench, --fuzz, --icons)" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
    echo "install-deps: missing packages: ${missing[*]}; run this script as root" >&2
    exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
