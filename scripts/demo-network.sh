# shellcheck shell=bash
# Sourced by demo.sh and screenshot.sh: the demo's private network and its simulated
# bridges, in network namespaces named after the calling script's PID, so that two runs never
# meet and nothing touches this machine's own interfaces. Needs root.
#
#   pc --bridges-a-- 198.51.100.0/24   PC 198.51.100.1; bridges .11, .12, .13
#      --bridges-b-- 203.0.113.0/25    PC 203.0.113.1; bridges .21, .22
#      --boot------- 203.0.113.128/25  PC 203.0.113.129; the far end has no address, so the
#                                      boot loader that a Reset starts there asks from 0.0.0.0
#
# Each link's far end is called "pc" inside its namespace.

demo_pc=orvanel-pc-$$
demo_bridges_a=orvanel-bridges-a-$$
demo_bridges_b=orvanel-bridges-b-$$
demo_boot=orvanel-boot-$$
# A free address of the boot link: the one to type into the loader window.
demo_temporary_address=203.0.113.130
demo_simulators=()

# Fills demo_bridges with one row per bridge, in the order of the program's list (by MAC):
# namespace|MAC|address|bus identifier|bit rate|further simulator items|what it shows
demo_bridge_table() {  # image
    local loader="loader=/var/run/netns/$demo_boot:pc,image=$1"
    demo_bridges=(
        "$demo_bridges_a|02-56-4C-00-01-01|198.51.100.11|0x0056656C6D6F7201|500|static=198.51.100.11,switch=1|static IP switched on"
        "$demo_bridges_a|02-56-4C-00-01-02|198.51.100.12|0x0056656CFDD60002|250|version=102,build=12|old firmware 1.02: the upgrade needs a manual reset"
        "$demo_bridges_a|02-56-4C-00-01-03|198.51.100.13|0x0056656CFDD60003|1000|version=103,$loader|firmware 1.03: Load Firmware upgrades it automatically"
        "$demo_bridges_b|02-56-4C-00-02-01|203.0.113.21|0x0056656C6D6F7204|125||"
        "$demo_bridges_b|02-56-4C-00-02-02|203.0.113.22|0x0056656CFDD60005|50||"
    )
}

# Joins the PC to a namespace with a veth pair whose far end is "pc"; an empty address list
# leaves the far end without one.
demo_link() {  # device in pc, PC's address, namespace, far addresses...
    local device=$1 address=$2 ns=$3
    shift 3
    ip -n "$demo_pc" link add "$device" type veth peer name pc netns "$ns"
    ip -n "$demo_pc" addr add "$address" dev "$device"
    for far in "$@"; do ip -n "$ns" addr add "$far" dev pc; done
    ip -n "$demo_pc" link set "$device" up
    ip -n "$ns" link set pc up
}

# Waits until a device reports its carrier: the program only listens on connected interfaces.
demo_wait_for_carrier() {  # namespace, device
    for _ in $(seq 50); do
        [[ $(ip -n "$1" link show dev "$2") == *LOWER_UP* ]] && return
        sleep 0.1
    done
    echo "$2 in $1 did not come up" >&2
    return 1
}

# Builds the network and starts one simulator per bridge namespace, its lines in the log;
# returns once every bridge is ready.
demo_network_start() {  # simulator, image, log
    local simulator=$1 image=$2 log=$3
    demo_bridge_table "$image"
    for ns in "$demo_pc" "$demo_bridges_a" "$demo_bridges_b" "$demo_boot"; do
        ip netns add "$ns"
    done
    # Not in the boot loader's namespace, where no address at all may be.
    for ns in "$demo_pc" "$demo_bridges_a" "$demo_bridges_b"; do ip -n "$ns" link set lo up; done
    demo_link bridges-a 198.51.100.1/24 "$demo_bridges_a" 198.51.100.{11,12,13}/24
    demo_link bridges-b 203.0.113.1/25 "$demo_bridges_b" 203.0.113.{21,22}/25
    demo_link boot 203.0.113.129/25 "$demo_boot"
    for device in bridges-a bridges-b boot; do demo_wait_for_carrier "$demo_pc" "$device"; done

    : >"$log"
    for ns in "$demo_bridges_a" "$demo_bridges_b"; do
        local arguments=() row bridge_ns mac address bus bitrate items bridge
        for row in "${demo_bridges[@]}"; do
            IFS='|' read -r bridge_ns mac address bus bitrate items _ <<<"$row"
            [ "$bridge_ns" = "$ns" ] || continue
            # Heartbeats every 200 ms: the window lists every bridge at once.
            bridge="mac=$mac,address=$address,bus=$bus,bitrate=$bitrate,period=200"
            arguments+=(--bridge "$bridge${items:+,$items}")
        done
        ip netns exec "$ns" "$simulator" "${arguments[@]}" >>"$log" 2>&1 &
        demo_simulators+=($!)
    done
    for _ in $(seq 50); do
        [ "$(grep -c '^ready ' "$log")" -eq "${#demo_bridges[@]}" ] && return
        sleep 0.1
    done
    echo "the simulated bridges did not start:" >&2
    cat "$log" >&2
    return 1
}

# Stops the simulators and removes the namespaces, and with them their links. Safe to call
# at any point of demo_network_start, and more than once.
demo_network_stop() {
    for pid in "${demo_simulators[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${demo_simulators[@]}"; do wait "$pid" 2>/dev/null || true; done
    demo_simulators=()
    for ns in "$demo_pc" "$demo_bridges_a" "$demo_bridges_b" "$demo_boot"; do
        ip netns del "$ns" 2>/dev/null || true
    done
}

# What the demo offers, for its user.
demo_legend() {  # temporary folder
    local row bridge_ns mac address bus bitrate items note protocol upgradable=
    echo "Simulated bridges, as the program lists them:"
    for row in "${demo_bridges[@]}"; do
        IFS='|' read -r bridge_ns mac address bus bitrate items note <<<"$row"
        protocol=2.00
        [[ $bus == 0x0056656C6D6F72* ]] && protocol=1.00
        [[ $items == *loader=* ]] && upgradable=$mac
        printf '  %s  %-14s protocol %s  %4s kbit/s%s\n' \
            "$mac" "$address" "$protocol" "$bitrate" "${note:+  $note}"
    done
    echo "The PC's side: 198.51.100.1/24 and 203.0.113.1/25 to the bridges, 203.0.113.129/25 to"
    echo "the link where a bridge's boot loader runs after a Reset."
    echo "To upgrade: select $upgradable, click Load Firmware, type $demo_temporary_address as the"
    echo "temporary IP address and click Load. The firmware file is already chosen."
    echo "The simulators write their lines to $1/bridges.log."
}
