#!/usr/bin/env bash
# Measures the real program under load, in private network namespaces of its own:
#
#   pc (198.51.100.1) --- bridges (198.51.100.11 to .14, four simulated bridges)
#
# Each run starts the program (offscreen, settings in a temporary folder) and measures, for
# LOAD_SECONDS (30) each: its CPU time and wake-ups with no bridge at all; with the four
# bridges sending heartbeats only; and with each bridge also forwarding 8,000 CAN frames a
# second of its bus (a 1 Mbit/s bus at full load). After each simulator run it compares the
# datagrams the bridges sent with those the program read, and shows every drop counter of the
# PC's side. LOAD_RUNS (3) runs; then the discovery benchmark (tests/bench/LoadBench.cpp)
# three times. Needs root; everything goes again on exit or Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    echo "The load measurement needs root for its network namespaces: sudo bash scripts/load.sh" >&2
    exit 1
fi
runs=${LOAD_RUNS:-3}
seconds=${LOAD_SECONDS:-30}
traffic=8000

bash scripts/install-deps.sh test
# The build as the package ships it.
cmake -S . -B build-load -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-load --target orvanel orvanel-bridge-sim load_bench
program_file=$PWD/build-load/src/ui/orvanel
simulator_file=$PWD/build-load/tools/bridge-sim/orvanel-bridge-sim

pc=orvanel-load-pc-$$
bridges=orvanel-load-bridges-$$
folder=$(mktemp -d /tmp/orvanel-load.XXXXXX)
program=
simulator=
stop() {  # pid: ends it and waits for it
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    stop "$simulator"
    stop "$program"
    ip netns del "$pc" 2>/dev/null || true
    ip netns del "$bridges" 2>/dev/null || true
    rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

ip netns add "$pc"
ip netns add "$bridges"
for ns in "$pc" "$bridges"; do ip -n "$ns" link set lo up; done
ip -n "$pc" link add bridges type veth peer name pc netns "$bridges"
ip -n "$pc" addr add 198.51.100.1/24 dev bridges
for i in 11 12 13 14; do ip -n "$bridges" addr add "198.51.100.$i/24" dev pc; done
ip -n "$pc" link set bridges up
ip -n "$bridges" link set pc up
for _ in $(seq 50); do
    [[ $(ip -n "$pc" link show dev bridges) == *LOWER_UP* ]] && break
    sleep 0.1
done

ticks_per_second=$(getconf CLK_TCK)

cpu_ticks() {  # pid: user and system time of all its threads, in clock ticks
    sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}
wakeups() {  # status files: voluntary context switches of those threads, each a sleep and a wake-up
    cat "$@" | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'
}
udp_counter() {  # name: the PC namespace's UDP counter of that name
    ip netns exec "$pc" cat /proc/net/snmp |
        awk -v name="$1" '/^Udp:/ { if (!seen) { for (i = 2; i <= NF; i++) col[$i] = i; seen = 1 }
                                    else print $col[name] }'
}
socket_drops() {  # datagrams that the PC's UDP sockets dropped, all together
    ip netns exec "$pc" cat /proc/net/udp | awk 'NR > 1 { n += $NF } END { print n + 0 }'
}
link_drops() {  # dropped packets of both ends of the link, both directions
    { ip -n "$pc" -s -j link show dev bridges; ip -n "$bridges" -s -j link show dev pc; } |
        grep -o '"dropped":[0-9]*' | awk -F: '{ n += $2 } END { print n + 0 }'
}
all_drops() {  # every drop counter of the PC's side, added up
    local counted=$(($(udp_counter InErrors) + $(udp_counter RcvbufErrors)))
    echo $((counted + $(socket_drops) + $(link_drops)))
}
percent() {  # ticks, seconds
    awk -v t="$1" -v s="$2" -v hz="$ticks_per_second" 'BEGIN { printf "%.2f", 100 * t / hz / s }'
}

start_program() {
    mkdir -p "$folder/home" "$folder/config" "$folder/runtime"
    chmod 700 "$folder/runtime"
    ip netns exec "$pc" env -i HOME="$folder/home" XDG_CONFIG_HOME="$folder/config" \
        XDG_RUNTIME_DIR="$folder/runtime" QT_QPA_PLATFORM=offscreen PATH=/usr/bin:/bin \
        "$program_file" >>"$folder/program.log" 2>&1 &
    program=$!
    for _ in $(seq 100); do
        ip netns exec "$pc" ss -Hlun | grep -q '^UNCONN.*:4876 ' && return
        sleep 0.1
    done
    echo "the program did not open its group socket:" >&2
    cat "$folder/program.log" >&2
    exit 1
}

start_simulator() {  # further items for each bridge
    local arguments=() i
    for i in 1 2 3 4; do
        arguments+=(--bridge
                    "mac=02-4C-4F-00-00-0$i,address=198.51.100.1$i,bus=0x0056656CFDD6000$i$1")
    done
    : >"$folder/simulator.log"
    ip netns exec "$bridges" "$simulator_file" "${arguments[@]}" >"$folder/simulator.log" 2>&1 &
    simulator=$!
    for _ in $(seq 50); do
        [ "$(grep -c '^ready ' "$folder/simulator.log")" -eq 4 ] && return
        sleep 0.1
    done
    echo "the simulator did not start:" >&2
    cat "$folder/simulator.log" >&2
    exit 1
}

# What the stopped simulator's bridges sent to the group, from their "sent" lines: heartbeats
# and datagrams of bus frames together, the heartbeats alone, the bus frames, and the
# datagrams that could not go.
simulator_sent() {
    awk '/^sent / { d += $4 + $6; h += $4; f += $8; u += $10 }
         END { print d + 0, h + 0, f + 0, u + 0 }' "$folder/simulator.log"
}

per_second() {  # count, seconds
    awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / s }'
}

# One line of the table over the measuring time: the program's CPU time in % of one core, the
# wake-ups a second of all its threads and of its window thread (the main thread), and the
# simulator's CPU time.
measure() {  # what
    local ticks wakes window_wakes sim_ticks=0
    ticks=$(cpu_ticks "$program")
    wakes=$(wakeups /proc/"$program"/task/*/status)
    window_wakes=$(wakeups /proc/"$program"/status)
    [ -z "$simulator" ] || sim_ticks=$(cpu_ticks "$simulator")
    sleep "$seconds"
    kill -0 "$program" 2>/dev/null || { echo "the program ended under load" >&2; exit 1; }
    local cpu sim=-
    cpu=$(percent $(($(cpu_ticks "$program") - ticks)) "$seconds")
    wakes=$(per_second $(($(wakeups /proc/"$program"/task/*/status) - wakes)) "$seconds")
    window_wakes=$(per_second $(($(wakeups /proc/"$program"/status) - window_wakes)) "$seconds")
    [ -z "$simulator" ] || sim=$(percent $(($(cpu_ticks "$simulator") - sim_ticks)) "$seconds")
    printf '%-32s %6s %12s %10s %10s\n' "$1" "$cpu" "$wakes" "$window_wakes" "$sim"
    printf '%s\t%s\t%s\t%s\n' "$1" "$cpu" "$wakes" "$window_wakes" >>"$folder/table"
}

# Runs the simulator with the items for the measuring time, then checks that the program read
# every datagram it sent and that nothing was dropped on the way.
measure_with_bridges() {  # what, items
    local read_before drops_before
    read_before=$(udp_counter InDatagrams)
    drops_before=$(all_drops)
    start_simulator "$2"
    sleep 2  # listed
    measure "$1"
    stop "$simulator"
    simulator=
    local sent heartbeats frames unsent read drops
    read -r sent heartbeats frames unsent < <(simulator_sent)
    sleep 1  # the last datagrams on their way are read
    read=$(($(udp_counter InDatagrams) - read_before))
    drops=$(($(all_drops) - drops_before))
    printf '  sent %d datagrams (%d heartbeats, %d bus frames, %d unsent), ' \
        "$sent" "$heartbeats" "$frames" "$unsent" | tee -a "$folder/losses"
    printf 'the program read %d, drops %d\n' "$read" "$drops" | tee -a "$folder/losses"
}

for run in $(seq "$runs"); do
    echo "== run $run of $runs, $seconds s each, $(nproc) cores," \
        "load average $(cut -d' ' -f1-3 /proc/loadavg)"
    printf '%-32s %6s %12s %10s %10s\n' "" "CPU %" "wake-ups/s" "of window" "sim CPU %"
    start_program
    sleep 2  # past its start-up
    measure "no bridge"
    measure_with_bridges "4 bridges, heartbeats only" ""
    measure_with_bridges "4 bridges, $traffic frames/s each" ",traffic=$traffic"
    stop "$program"
    program=
done

every_run() {  # what, column of the table: that figure of every run, lowest first
    awk -F'\t' -v what="$1" -v n="$2" '$1 == what { print $n }' "$folder/table" |
        sort -n | paste -sd' '
}
echo "== every run, lowest first: program CPU % | wake-ups a second | of the window thread"
for what in "no bridge" "4 bridges, heartbeats only" "4 bridges, $traffic frames/s each"; do
    printf '%-32s %s | %s | %s\n' "$what" "$(every_run "$what" 2)" "$(every_run "$what" 3)" \
        "$(every_run "$what" 4)"
done
echo "== datagrams sent and read"
cat "$folder/losses"

echo "== discovery of a new bridge, without and with the load, three times"
XDG_RUNTIME_DIR="$folder/runtime" ./build-load/tests/bench/load_bench --benchmark_repetitions=3
