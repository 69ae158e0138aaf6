# shellcheck shell=bash
# Shell functions for the checks that start the program in a private network namespace:
# sourced by test-package.sh and test-run-set.sh, and handed into their namespaces with
# `declare -f`. The caller defines ended, which says why the program failed and exits.

# Whether a process runs; one that has ended but is not yet reaped counts as ended.
running() {  # pid
    local state
    state=$(sed -n "s/^State:\t\(.\).*/\1/p" "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# Waits until a UDP socket is open in this network namespace, up to the given seconds, while
# the process runs.
wait_for_socket() {  # pid, seconds
    for _ in $(seq $(($2 * 10))); do
        [ -n "$(ss -H -lun)" ] && return 0
        running "$1" || ended "ended before it opened a socket"
        sleep 0.1
    done
    ended "opened no UDP socket within $2 s"
}

# The process keeps running 3 s, then ends within 5 s of SIGTERM, with status 0 or that of
# the signal. It must be a child of this shell.
runs_and_stops() {  # pid
    local status=0
    for _ in $(seq 30); do
        running "$1" || ended "ended within 3 s of opening its socket"
        sleep 0.1
    done
    kill -TERM "$1"
    for _ in $(seq 50); do
        running "$1" || break
        sleep 0.1
    done
    running "$1" && ended "was still running 5 s after SIGTERM"
    wait "$1" || status=$?
    [ $status -eq 0 ] || [ $status -eq 143 ] || ended "ended on SIGTERM with status $status"
}
