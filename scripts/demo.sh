#!/usr/bin/env bash
# Builds the program and the simulator and starts the program against simulated bridges: five
# bridges of both protocol families behind two links, and a third link where a bridge's boot
# loader runs after a Reset, so that a whole firmware upgrade can be tried.
#
# Needs root, started with sudo from the account whose display the window goes to: the
# network lives in private network namespaces (nothing reaches this machine's own network),
# and the program's copy gets the right to the boot loader's ports. The program itself runs
# as that user, with its settings in a temporary folder. Everything goes again when the
# window closes, on Ctrl-C, or when the script is stopped.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    echo "The demo needs root for its private network namespaces: sudo bash scripts/demo.sh" >&2
    exit 1
fi
if [ "${SUDO_UID:-0}" -eq 0 ]; then
    echo "Start the demo with sudo from your own account: the program runs as you, not as root." >&2
    exit 1
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display to show the window on: DISPLAY and WAYLAND_DISPLAY are both unset." >&2
    exit 1
fi

bash scripts/install-deps.sh test
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target orvanel orvanel-bridge-sim

source scripts/demo-network.sh
# Not under /tmp, which is often mounted nosuid: there a program's file capabilities do not count.
folder=$(mktemp -d /var/tmp/orvanel-demo.XXXXXX)
program=
cleanup() {
    if [ -n "$program" ]; then
        kill "$program" 2>/dev/null || true
        wait "$program" 2>/dev/null || true
    fi
    demo_network_stop
    rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

chmod 755 "$folder"
install -d -o "$SUDO_UID" -g "$SUDO_GID" "$folder/config"
head -c 65536 /dev/urandom >"$folder/demo-firmware.kbf"
# The build's own binary stays as it is; only this copy may answer on ports 67 and 69.
cp build/src/ui/orvanel "$folder/orvanel"
setcap cap_net_bind_service=ep "$folder/orvanel"
if [[ ,$(findmnt -no OPTIONS --target "$folder"), == *,nosuid,* ]]; then
    echo "warning: $folder is on a nosuid mount: the loader will report no right to port 67" >&2
fi

demo_network_start build/tools/bridge-sim/orvanel-bridge-sim "$folder/demo-firmware.kbf" \
    "$folder/bridges.log"
demo_legend "$folder"
echo "Close the window or press Ctrl-C to end the demo."

user_env=(HOME="$(getent passwd "$SUDO_UID" | cut -d: -f6)" USER="$SUDO_USER" LOGNAME="$SUDO_USER"
          PATH=/usr/local/bin:/usr/bin:/bin XDG_CONFIG_HOME="$folder/config")
for name in DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_RUNTIME_DIR LANG; do
    if [ -n "${!name:-}" ]; then user_env+=("$name=${!name}"); fi
done
# From inside the folder: the command line takes the firmware file by a relative path.
cd "$folder"
ip netns exec "$demo_pc" setpriv --reuid="$SUDO_UID" --regid="$SUDO_GID" --init-groups \
    env -i "${user_env[@]}" ./orvanel demo-firmware.kbf &
program=$!
wait "$program"
