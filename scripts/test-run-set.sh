#!/usr/bin/env bash
# Checks that the README's first command, `bash scripts/run.sh`, builds and starts the program
# on a fresh Debian 12 that has only the run set of packages: puts a minimal bookworm into
# build-runset/, copies the project's tracked files into it, installs the run set there from
# the Debian mirror that this machine's apt sources name, and then, in a private network
# namespace with an X server of its own, runs the command there. The program it starts must
# open its UDP socket, keep running 3 s and end on SIGTERM; a package missing from the run set
# fails the configure or the build, whose output is shown. It all happens in private mount and
# process namespaces, so that every mount and every process of the check goes when it ends,
# however it ends; build-runset/ goes too.
# Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
    echo "The run set check needs root for its chroot and namespaces: sudo bash scripts/test-run-set.sh" >&2
    exit 1
fi
bash scripts/install-deps.sh test
source scripts/started-program.sh

folder=$PWD/build-runset
checker=

fail() { echo "FAILED: $*" >&2; exit 1; }

# The Debian bookworm main archive among the sources that apt reads (sources.list and
# sources.list.d/, one-line and deb822 entries alike), known by the Release file that apt
# fetched from it.
mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' 'Target-Of: deb' \
    'Origin: Debian' 'Codename: bookworm' 'Component: main' | sed -n 1p)
[ -n "$mirror" ] || fail "no Debian bookworm main archive among apt's sources whose index apt has" \
    "fetched (/etc/apt/sources.list, /etc/apt/sources.list.d/); add one, then run apt-get update"
mirror=${mirror%/}

# Removes the folder, but never through a mount that is still there.
remove_folder() {
    if findmnt -rn -o TARGET | grep -q "^$folder\(/\|$\)"; then
        echo "something is still mounted under $folder; left in place" >&2
        return 1
    fi
    rm -rf --one-file-system "$folder"
}
cleanup() {
    if [ -n "$checker" ]; then
        # The checker's end ends the first process of its process namespace; that one ends
        # only after every other process there, and the mounts go with the last of them.
        local first
        first=$(pgrep -P "$checker" || true)
        kill -KILL "$checker" 2>/dev/null || true
        wait "$checker" 2>/dev/null || true
        for _ in $(seq 100); do
            if [ -z "$first" ] || ! running "$first"; then break; fi
            sleep 0.1
        done
    fi
    remove_folder
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

remove_folder  # what a killed run left behind
mkdir -p "$folder/debian/orvanel"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$folder/debian/orvanel"

# Runs in a private network namespace: starts an X server there and `bash scripts/run.sh` in
# the chroot, and checks the program that it builds and starts.
start_program() {  # folder, chroot
    local folder=$1 root=$2 display pid
    ended() { cat "$folder/run.log" >&2; fail "bash scripts/run.sh $1; its output is above"; }
    ip link set lo up
    ip addr add 198.51.100.1/24 dev lo
    # Xvfb picks a free display and writes its number once it takes connections; the program
    # reaches it through its abstract socket, which this network namespace holds. Its lock
    # files and sockets go to a /tmp of its own, in a mount namespace that holds only the X
    # server: mounted for the whole check, that /tmp would hide a project that lies under /tmp.
    unshare --mount bash -c 'mount -t tmpfs tmpfs /tmp && exec "$@"' _ \
        Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
    for _ in $(seq 50); do [ -s "$folder/display" ] && break; sleep 0.1; done
    display=$(head -n 1 "$folder/display")
    [ -n "$display" ] || { cat "$folder/xvfb.log" >&2; fail "Xvfb did not start"; }
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin DISPLAY=":$display" \
        bash -c "cd /orvanel && exec bash scripts/run.sh" >"$folder/run.log" 2>&1 &
    pid=$!
    # The build comes first: up to 40 minutes.
    wait_for_socket $pid 2400
    # Started as on a desktop: on the X server, through the xcb plugin of the chroot's Qt.
    grep -q "/platforms/libqxcb\.so$" "/proc/$pid/maps" || ended "started a program without the xcb plugin"
    runs_and_stops $pid
}

# Runs as the first process of a new process namespace, in a mount namespace of its own.
check() {  # folder, mirror
    local folder=$1 mirror=$2 root=$1/debian start=$SECONDS
    echo "-- a minimal Debian 12"
    timeout 1200 debootstrap --variant=minbase bookworm "$root" "$mirror" >"$folder/debootstrap.log" 2>&1 ||
        { tail -n 40 "$folder/debootstrap.log" >&2; fail "debootstrap from $mirror failed"; }
    local debootstrapped=$SECONDS
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    touch "$root/etc/resolv.conf"
    mount --bind /etc/resolv.conf "$root/etc/resolv.conf"

    echo "-- the run set, installed there"
    timeout 1800 chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        bash /orvanel/scripts/install-deps.sh run >"$folder/install.log" 2>&1 ||
        { cat "$folder/install.log" >&2; fail "install-deps.sh run failed"; }
    local installed=$SECONDS

    echo "-- bash scripts/run.sh there builds the program and starts it on an X server"
    unshare --net bash -euo pipefail -c "$(declare -f fail running wait_for_socket runs_and_stops start_program); start_program \"\$@\"" \
        _ "$folder" "$root"
    echo "run set check passed in $((SECONDS - start)) s: debootstrap $((debootstrapped - start)) s," \
        "the run set $((installed - debootstrapped)) s, build and start $((SECONDS - installed)) s"
}

checker_script="$(declare -f fail running wait_for_socket runs_and_stops start_program check); check \"\$@\""
unshare --mount --pid --fork --mount-proc --kill-child \
    bash -euo pipefail -c "$checker_script" _ "$folder" "$mirror" &
checker=$!
wait "$checker"
checker=
