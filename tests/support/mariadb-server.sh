#!/usr/bin/env bash
# A throwaway MariaDB server for the tests: its own data directory under /tmp, listening on
# 127.0.0.1 on a free port only, its socket inside that directory, and a user and password of
# its own. Database root logs in through that socket only.
#
#   mariadb-server.sh start STATE_FILE   start a new server; writes the connection facts to STATE_FILE
#   mariadb-server.sh stop STATE_FILE    stop it and remove its data directory
#   mariadb-server.sh pause STATE_FILE   stop the server, keeping its data (for fault tests)
#   mariadb-server.sh resume STATE_FILE  start it again on the same port
#   mariadb-server.sh freeze STATE_FILE  stop the server process with SIGSTOP: connections are
#                                        accepted and never answered
#   mariadb-server.sh thaw STATE_FILE    let it go on (SIGCONT)
set -euo pipefail
# The server is no program of ours: nothing the test run preloads belongs in it.
unset LD_PRELOAD

action=${1:?start|stop|pause|resume|freeze|thaw}
state_file=${2:?state file}
name=mariadb-server
# shellcheck source=server-common.sh
. "$(dirname "$0")/server-common.sh"

for program in mariadbd mariadb-install-db mariadb; do
    command -v "$program" >/dev/null || [ -x "/usr/sbin/$program" ] ||
        { echo "mariadb-server: $program not found (package mariadb-server)" >&2; exit 1; }
done
server=$(command -v mariadbd || echo /usr/sbin/mariadbd)

# As root the server switches to the mysql user itself; the files must be that user's.
user_option=()
[ "$(id -u)" = 0 ] && user_option=(--user=mysql)

client() {
    mariadb --no-defaults --socket="$UBIX_MARIADB_DIR/sock" -u root "$@"
}

start_server() {
    # The tests write the same standard SQL for every database: double quotes around names and
    # || for joining texts. Strict mode makes a value that does not fit an error, not a
    # silent cut. Tables are InnoDB, which has transactions (MyISAM cannot roll anything
    # back). The server is detached from the caller's output, which ctest waits on.
    setsid "$server" --no-defaults "${user_option[@]}" \
        --datadir="$UBIX_MARIADB_DIR/data" --socket="$UBIX_MARIADB_DIR/sock" \
        --pid-file="$UBIX_MARIADB_DIR/server.pid" \
        --bind-address=127.0.0.1 --port="$UBIX_MARIADB_PORT" --skip-name-resolve \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
        --default-storage-engine=InnoDB \
        --sql-mode=ANSI_QUOTES,PIPES_AS_CONCAT,STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION \
        --max-allowed-packet=64M --innodb-buffer-pool-size=128M --innodb-use-native-aio=0 \
        --innodb-flush-log-at-trx-commit=2 --innodb-doublewrite=0 \
        </dev/null >>"$UBIX_MARIADB_DIR/server.log" 2>&1 &
    for _ in $(seq 600); do
        client -e 'SELECT 1' >/dev/null 2>&1 && return 0
        kill -0 $! 2>/dev/null || break
        sleep 0.1
    done
    echo "mariadb-server: the server did not start" >&2
    tail -n 20 "$UBIX_MARIADB_DIR/server.log" >&2
    return 1
}

stop_server() {
    local pid
    pid=$(cat "$UBIX_MARIADB_DIR/server.pid" 2>/dev/null) || return 0
    kill -KILL "$pid" 2>/dev/null || return 0
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$UBIX_MARIADB_DIR/server.pid"
}

start_new() {
    UBIX_MARIADB_DIR=$(mktemp -d /tmp/ubix-mariadb.XXXXXX)
    # A start that fails half-way leaves no server and no folder behind.
    trap 'stop_server; rm -rf "$UBIX_MARIADB_DIR"' EXIT
    [ "$(id -u)" = 0 ] && chown mysql "$UBIX_MARIADB_DIR"
    mariadb-install-db --no-defaults "${user_option[@]}" --datadir="$UBIX_MARIADB_DIR/data" \
        --auth-root-authentication-method=normal --skip-test-db \
        >"$UBIX_MARIADB_DIR/install.log" 2>&1 ||
        { cat "$UBIX_MARIADB_DIR/install.log" >&2; exit 1; }
    UBIX_MARIADB_PORT=$(free_port)
    start_server
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    # The installer also makes password-less root accounts for the network: only the socket's
    # stays.
    client <<SQL
DELETE FROM mysql.global_priv WHERE User = '' OR (User = 'root' AND Host <> 'localhost');
FLUSH PRIVILEGES;
CREATE USER ubix_test@'%' IDENTIFIED BY '$password';
GRANT ALL ON *.* TO ubix_test@'%' WITH GRANT OPTION;
CREATE DATABASE ubix;
CREATE DATABASE ubix_other;
SQL
    umask 077
    cat >"$state" <<STATE
UBIX_MARIADB_DIR=$UBIX_MARIADB_DIR
UBIX_MARIADB_PORT=$UBIX_MARIADB_PORT
UBIX_MARIADB_USER=ubix_test
UBIX_MARIADB_PASSWORD=$password
UBIX_MARIADB_DATABASE=ubix
STATE
    trap - EXIT
}

server_processes() {
    cat "$UBIX_MARIADB_DIR/server.pid"
}

server_folder() {
    echo "$UBIX_MARIADB_DIR"
}

run_action "$action" "$state_file"
