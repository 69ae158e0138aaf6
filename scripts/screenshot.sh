#!/usr/bin/env bash
# Takes the README's pictures of the real program's windows as a desktop shows them: the
# program runs under Xvfb with a window manager inside the demo's private network (so it
# touches no real network), with settings in a temporary folder, and xdotool works it like a
# user. Writes docs/main-window.png (a bridge selected, its settings read from it) and
# docs/loader-window.png (an automatic upgrade half-way). Needs root (for the namespaces and
# the packages).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
for tool in openbox:openbox xdotool:xdotool import:imagemagick; do
    command -v "${tool%%:*}" >/dev/null || apt-get install -y -q --no-install-recommends "${tool#*:}"
done
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target orvanel orvanel-bridge-sim

source scripts/demo-network.sh
scratch=$(mktemp -d)
started=()  # Xvfb, the window manager, the program
cleanup() {
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill "${started[i]}" 2>/dev/null || true
        wait "${started[i]}" 2>/dev/null || true
    done
    demo_network_stop
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

in_pc() { ip netns exec "$demo_pc" "$@"; }

# Waits up to 30 s for a line of the simulators' log.
wait_for_log() {  # extended regular expression
    for _ in $(seq 300); do
        grep -qE "$1" "$scratch/bridges.log" && return
        sleep 0.1
    done
    echo "the simulators never logged '$1'" >&2
    return 1
}

# The shown window with exactly this title, waited for up to 30 s.
find_window() {  # title
    if ! in_pc timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | sed -n 1p; then
        echo "no window '$1' appeared; the program wrote:" >&2
        cat "$scratch/program.log" >&2
        return 1
    fi
}

# Clicks a point of a window given in the dialog units of its template.
click() {  # window, template width, template height, x, y
    local geometry width height
    geometry=$(in_pc xdotool getwindowgeometry --shell "$1")
    width=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
    height=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
    # Relative to the window: under a window manager its reported position misses the frame.
    in_pc xdotool mousemove --window "$1" $(($4 * width / $2)) $(($5 * height / $3)) click 1
}

# Writes the window with its frame to a file, the mouse away so that nothing shows a hover.
shoot() {  # window, file
    in_pc xdotool mousemove 0 0
    sleep 0.5  # the last repaints
    in_pc import -frame -window "$1" "$2"
    echo "wrote $2"
}

# Long enough an upgrade (512 blocks, about 10 s) to be caught half-way.
head -c 262144 /dev/urandom >"$scratch/demo-firmware.kbf"
demo_network_start build/tools/bridge-sim/orvanel-bridge-sim "$scratch/demo-firmware.kbf" \
    "$scratch/bridges.log"

# Xvfb picks a free display and writes its number once it takes connections.
ip netns exec "$demo_pc" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    3>"$scratch/display" 2>/dev/null &
started+=($!)
for _ in $(seq 50); do [ -s "$scratch/display" ] && break; sleep 0.1; done
display=$(head -n 1 "$scratch/display")
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
ip netns exec "$demo_pc" openbox >/dev/null 2>&1 &
started+=($!)
# From inside the folder: the command line takes the firmware file by a relative path.
program=$PWD/build/src/ui/orvanel
(cd "$scratch" && HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch" \
    exec ip netns exec "$demo_pc" "$program" demo-firmware.kbf >program.log 2>&1) &
started+=($!)

# The main window (432 by 178 units): the first bridge, whose static address is switched on,
# clicked at the top of the list once the list holds it; its settings follow the static-IP
# reply.
main=$(find_window "Velmora CAN-Ethernet Bridge Configuration")
first=$(cut -d'|' -f2 <<<"${demo_bridges[0]}")
for _ in $(seq 20); do
    click "$main" 432 178 95 19
    grep -q "reply $first data 57" "$scratch/bridges.log" && break
    sleep 0.5
done
wait_for_log "reply $first data 57"
mkdir -p docs
shoot "$main" docs/main-window.png

# The upgradable bridge, two lines down in the list that has the focus now; Load Firmware;
# then the loader window (240 by 175 units) takes the boot link's free address, octet by
# octet, and loads.
upgradable=$(cut -d'|' -f2 <<<"${demo_bridges[2]}")
in_pc xdotool key Down Down
wait_for_log "reply $upgradable data 57"
click "$main" 432 178 148 162
loader=$(find_window "VELMORA CAN Bridge Boot Loader")
IFS=. read -r -a octets <<<"$demo_temporary_address"
for i in 0 1 2 3; do
    click "$loader" 240 175 $((74 + 100 * (2 * i + 1) / 8)) 83
    in_pc xdotool key ctrl+a type "${octets[i]}"
done
click "$loader" 240 175 40 137
wait_for_log "boot $upgradable block 256\$"
shoot "$loader" docs/loader-window.png
