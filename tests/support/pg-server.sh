#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests: its own data directory under /tmp, listening on
# 127.0.0.1 on a free port only, with a superuser and password of its own.
#
#   pg-server.sh start STATE_FILE   start a new server; writes the connection facts to STATE_FILE
#   pg-server.sh stop STATE_FILE    stop it and remove its data directory
#   pg-server.sh pause STATE_FILE   stop the server, keeping its data (for fault tests)
#   pg-server.sh resume STATE_FILE  start it again on the same port
#   pg-server.sh freeze STATE_FILE  stop every process of the server with SIGSTOP: connections
#                                   are accepted and never answered
#   pg-server.sh thaw STATE_FILE    let them go on (SIGCONT)
set -euo pipefail
# The server is no program of ours: nothing the test run preloads belongs in it.
unset LD_PRELOAD

action=${1:?start|stop|pause|resume|freeze|thaw}
state_file=${2:?state file}
name=pg-server
# shellcheck source=server-common.sh
. "$(dirname "$0")/server-common.sh"

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "pg-server: no PostgreSQL server binaries found" >&2; exit 1; }

# PostgreSQL refuses to run as root.
as_owner() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

start_server() {
    as_owner "$bindir/pg_ctl" -D "$UBIX_PG_DATA" -l "$UBIX_PG_DIR/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $UBIX_PG_PORT -k $UBIX_PG_DIR -c fsync=off -c full_page_writes=off" \
        start >/dev/null
}

start_new() {
    dir=$(mktemp -d /tmp/ubix-pg.XXXXXX)
    chmod 755 "$dir"
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    printf '%s\n' "$password" >"$dir/pwfile"
    [ "$(id -u)" = 0 ] && chown -R postgres "$dir"
    as_owner "$bindir/initdb" -D "$dir/data" -U ubix_test -A scram-sha-256 --pwfile="$dir/pwfile" \
        -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
    rm -f "$dir/pwfile"
    UBIX_PG_DIR=$dir UBIX_PG_DATA=$dir/data UBIX_PG_PORT=$(free_port)
    start_server
    PGPASSWORD=$password "$bindir/psql" -q -h 127.0.0.1 -p "$UBIX_PG_PORT" -U ubix_test -d postgres \
        -c "CREATE DATABASE ubix" -c "CREATE DATABASE ubix_other" >/dev/null
    umask 077
    cat >"$state" <<STATE
UBIX_PG_DIR=$dir
UBIX_PG_DATA=$dir/data
UBIX_PG_PORT=$UBIX_PG_PORT
UBIX_PG_USER=ubix_test
UBIX_PG_PASSWORD=$password
UBIX_PG_DATABASE=ubix
STATE
}

stop_server() {
    if [ -d "$UBIX_PG_DATA" ]; then
        as_owner "$bindir/pg_ctl" -D "$UBIX_PG_DATA" -m immediate -w stop >/dev/null 2>&1 || true
    fi
}

# The postmaster and every backend and helper it started.
server_processes() {
    local pid
    pid=$(head -n 1 "$UBIX_PG_DATA/postmaster.pid")
    echo "$pid" $(pgrep -P "$pid")
}

server_folder() {
    echo "$UBIX_PG_DIR"
}

run_action "$action" "$state_file"
