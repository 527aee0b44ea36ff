# shellcheck shell=bash
# Sourced by pg-server.sh and mariadb-server.sh: the actions both servers take alike. The
# script defines, before it calls run_action ACTION STATE_FILE:
#   start_new         make and start a new server, writing the connection facts to $state
#   start_server      start the server the state file describes, on its port
#   stop_server       stop it, keeping its data
#   server_processes  the processes a freeze stops
#   server_folder     the folder a stop removes
# and `name`, for messages.

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

run_action() {
    local action=$1
    state=$2
    case "$action" in
    start)
        # One state file, one server: a server that an earlier start left behind (a run killed
        # before its clean-up, or ctest --repeat running the set-up again) is stopped first.
        [ -f "$state" ] && run_action stop "$state"
        start_new
        ;;
    freeze | thaw)
        # shellcheck disable=SC1090
        . "$state"
        local signal=STOP
        [ "$action" = thaw ] && signal=CONT
        # shellcheck disable=SC2046
        kill -s "$signal" $(server_processes) 2>/dev/null || true
        ;;
    stop | pause | resume)
        [ -f "$state" ] || exit 0
        # shellcheck disable=SC1090
        . "$state"
        if [ "$action" = resume ]; then
            start_server
            exit 0
        fi
        stop_server
        if [ "$action" = stop ]; then
            rm -rf "$(server_folder)"
            rm -f "$state"
        fi
        ;;
    *)
        # shellcheck disable=SC2154 # `name` is the sourcing script's
        echo "$name: unknown action $action" >&2
        exit 2
        ;;
    esac
}
