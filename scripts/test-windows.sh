#!/usr/bin/env bash
# The Windows stage of the tests. Cross-builds both programs and the tests for 64-bit Windows
# with Debian's mingw-w64, runs the unit and core tests under Wine (the core tests as nobody),
# then orvanelctl.exe and orvanel.exe under Wine against the Linux bridge simulator, with the
# demo's network (scripts/demo-network.sh): list, show, interfaces, set, activate and an
# upgrade through the boot loader server's ports 67 and 69 by the one; the list, a store, the
# About box and an upgrade through the windows of the other. Then the Win32 windows' own tests
# and their pictures (scripts/win32-window-test.sh, pictures in build-windows/pictures), and
# the installer and the portable zip (scripts/test-windows-installer.sh). Says how long each
# stage took.
#
# Needs root: Wine runs only inside network namespaces that this script makes and removes.
# Wine's sockets are made by its wineserver, in the namespace where that server started; so
# each stage starts its own wineserver inside its own namespace first, for a Wine prefix of
# this run's own, and ends exactly that server. No Wine program ever starts outside.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    echo "Wine runs only inside private network namespaces, which need root: sudo bash $0" >&2
    exit 1
fi

stage_name=
stage_began=0
stage() {  # name
    stage_done
    stage_name=$1
    stage_began=$SECONDS
    echo "== $1"
}
stage_done() {
    if [ -n "$stage_name" ]; then echo "-- $stage_name: $((SECONDS - stage_began)) s"; fi
    stage_name=
}

stage "packages"
bash scripts/install-deps.sh windows

jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR=$PWD/..
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

stage "the Linux bridge simulator"
if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DORVANEL_TESTS=OFF -DORVANEL_BENCHMARKS=OFF "${launcher[@]}" \
        >/dev/null
fi
cmake --build build -j "$jobs" --target orvanel-bridge-sim
simulator=$PWD/build/tools/bridge-sim/orvanel-bridge-sim

stage "the Windows build"
cmake -S . -B build-windows -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DORVANEL_TESTS=ON -DORVANEL_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build build-windows -j "$jobs"
orvanelctl=$PWD/build-windows/src/cli/orvanelctl.exe

# Wine: this run's own prefix; no window, no log noise, and neither the Mono nor the Gecko
# installer (which would offer a download).
folder=$(mktemp -d "$PWD/build-windows/wine-run.XXXXXX")
export WINEPREFIX=$folder/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir "$WINEPREFIX"
unset DISPLAY WAYLAND_DISPLAY
namespaces=()       # made by this script, removed at its end
wine_namespaces=()  # where this run's wineserver may run

source scripts/demo-network.sh
source scripts/wine-desktop.sh

xvfb=
nobody=  # the folder of the core tests run as nobody
cleanup() {
    for ns in "${wine_namespaces[@]}"; do wine_stop "$ns" 2>/dev/null; done
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
    for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
    demo_network_stop
    rm -rf "$folder" ${nobody:+"$nobody"}
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Starts this run's wineserver inside the namespace, to stay until wine_stop; the first start
# also makes the prefix.
wine_start() {  # namespace
    wine_namespaces+=("$1")
    ip netns exec "$1" wineserver -p
    ip netns exec "$1" /usr/lib/wine/wine64 wineboot --init
}
# Ends this run's wineserver, which was started inside the namespace, and every Wine program
# of it.
wine_stop() {  # namespace
    ip netns exec "$1" wineserver -k || true
    ip netns exec "$1" wineserver -w || true
}

stage "unit and core tests under Wine"
tests_ns=orvanel-wine-tests-$$
ip netns add "$tests_ns"
namespaces+=("$tests_ns")
# The socket tests and the wake-up of the receive threads use the loopback interface.
ip -n "$tests_ns" link set lo up
wine_start "$tests_ns"
ip netns exec "$tests_ns" ctest --test-dir build-windows --output-on-failure --no-tests=error \
    -j "$jobs" --label-exclude core
wine_stop "$tests_ns"
# The core tests need no right, as on Linux: they run as nobody, with a Wine prefix and a
# wineserver of nobody's own, started in the same namespace.
nobody=$(mktemp -d /tmp/orvanel-nobody.XXXXXX)
cp build-windows/tests/core_tests.exe "$nobody/"
chown -R nobody:nogroup "$nobody"
as_nobody() {
    ip netns exec "$tests_ns" setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env HOME="$nobody" WINEPREFIX="$nobody/prefix" "$@"
}
status=0
as_nobody /usr/lib/wine/wine64 "$nobody/core_tests.exe" --gtest_brief=1 || status=$?
as_nobody wineserver -k 2>/dev/null || true
as_nobody wineserver -w 2>/dev/null || true
[ "$status" -eq 0 ] || { echo "the core tests failed as nobody under Wine" >&2; exit 1; }

stage "orvanelctl.exe against simulated bridges"
head -c 65536 /dev/urandom >"$folder/firmware.kbf"
demo_network_start "$simulator" "$folder/firmware.kbf" "$folder/bridges.log"
wine_start "$demo_pc"

# Runs orvanelctl.exe in the PC's namespace, from the run's folder: its output, its errors and
# its exit status go into files named after the run, which the checks below read.
orvanelctl() {  # run name, arguments...
    local run=$1 status=0
    shift
    (cd "$folder" && ip netns exec "$demo_pc" /usr/lib/wine/wine64 "$orvanelctl" "$@") \
        >"$folder/$run.json" 2>"$folder/$run.err" || status=$?
    echo "$status" >"$folder/$run.status"
}
orvanelctl list list --json --wait 3
orvanelctl show-static show 02-56-4C-00-01-01 --json
orvanelctl show-firmware show 02-56-4C-00-01-02 --json
orvanelctl interfaces interfaces --json --wait 3
orvanelctl set set 02-56-4C-00-02-02 --bit-rate 125
orvanelctl activate activate 02-56-4C-00-02-01
# The active bridge that activate wrote, where other software reads it: in the registry. Wine's
# reg query shows a QWORD as "(null)", so its export gives the bus identifier's bytes.
ip netns exec "$demo_pc" /usr/lib/wine/wine64 reg query 'HKCU\Software\Velmora\Orvanel' \
    >"$folder/settings.txt"
ip netns exec "$demo_pc" /usr/lib/wine/wine64 reg export 'HKCU\Software\Velmora\Orvanel' \
    'C:\settings.reg' /y >/dev/null
cp "$WINEPREFIX/drive_c/settings.reg" "$folder/settings.reg"
# The simulated bridge comes back with the firmware that it ran before.
orvanelctl upgrade upgrade firmware.kbf 02-56-4C-00-01-03 \
    --temp-ip "$demo_temporary_address" --allow-same --json

# While one upgrade's server holds port 67, waiting for a boot loader restarted by hand, a
# second cannot serve (SO_EXCLUSIVEADDRUSE): it says so and exits with status 4.
(cd "$folder" && ip netns exec "$demo_pc" /usr/lib/wine/wine64 "$orvanelctl" upgrade \
    firmware.kbf 00-50-C2-00-00-29 --manual --temp-ip "$demo_temporary_address" --wait 5 --json) \
    >"$folder/holder.json" 2>"$folder/holder.err" &
holder=$!
for _ in $(seq 100); do
    grep -q '"event":"instruction"' "$folder/holder.json" && break
    sleep 0.1
done
orvanelctl held upgrade firmware.kbf 02-56-4C-00-02-01 --temp-ip "$demo_temporary_address" --json
status=0
wait "$holder" || status=$?
echo "$status" >"$folder/holder.status"

# list --watch until Ctrl-C, which Wine hands to the console control handler as SIGINT: the
# watch prints every bridge, then ends as it should, with exit status 0.
(cd "$folder" && ip netns exec "$demo_pc" /usr/lib/wine/wine64 "$orvanelctl" list --watch --json) \
    >"$folder/watch.json" 2>"$folder/watch.err" &
watcher=$!
for _ in $(seq 100); do
    [ "$(grep -c '"event":"heard"' "$folder/watch.json")" -ge "${#demo_bridges[@]}" ] && break
    sleep 0.1
done
# The subshell became ip, and ip became Wine's loader, which runs the program itself: the
# program has the background job's PID.
kill -INT "$watcher" 2>/dev/null || true
for _ in $(seq 50); do
    kill -0 "$watcher" 2>/dev/null || break
    sleep 0.1
done
status=0
if kill -0 "$watcher" 2>/dev/null; then
    kill -KILL "$watcher" 2>/dev/null || true
    echo "list --watch did not end on Ctrl-C" >>"$folder/watch.err"
fi
wait "$watcher" || status=$?
echo "$status" >"$folder/watch.status"
wine_stop "$demo_pc"

python3 - "$folder" "${demo_bridges[@]}" <<'EOF'
import json
import sys

folder, rows = sys.argv[1], sys.argv[2:]
pc_address = {"a": "198.51.100.1", "b": "203.0.113.1"}
failures = []


def read(run, lines=False, expected_status=0):
    """The run's JSON output; None, with the run's errors said, when it ended otherwise."""
    with open(f"{folder}/{run}.status") as file:
        status = int(file.read())
    with open(f"{folder}/{run}.json", encoding="utf-8") as file:
        text = file.read()
    try:
        if status == expected_status:
            return [json.loads(line) for line in text.splitlines() if line.strip()] if lines else json.loads(text)
    except json.JSONDecodeError as error:
        failures.append(f"{run}: not JSON ({error}): {text!r}")
        return None
    with open(f"{folder}/{run}.err", encoding="utf-8", errors="replace") as file:
        failures.append(f"{run}: exit status {status}: {file.read().strip()} {text.strip()}")
    return None


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: {got!r}, expected {expected!r}")


def lines_of(run):
    """The lines that a run without --json printed, when it ended with status 0."""
    with open(f"{folder}/{run}.status") as file:
        if int(file.read()) == 0:
            with open(f"{folder}/{run}.json", encoding="utf-8") as output:
                return [line.rstrip("\r\n") for line in output]
    read(run)  # says why
    return []


def results_of(run, expected_status):
    """An upgrade's results: each bridge's MAC, whether it was upgraded, and why."""
    return [(event["mac"], event["upgraded"], event["text"])
            for event in read(run, lines=True, expected_status=expected_status) or []
            if event["event"] == "result"]


expected = {}
for row in rows:
    namespace, mac, address, _bus, bitrate = row.split("|")[:5]
    link = namespace.split("-")[-2]
    expected[mac] = {"address": address, "interface": f"bridges-{link}",
                     "interfaceAddress": pc_address[link], "bitRate": int(bitrate)}

listed = read("list") or []
heard = {bridge["mac"]: {key: bridge[key] for key in ("address", "interface",
                                                      "interfaceAddress", "bitRate")}
         for bridge in listed}
check("list --json", heard, expected)

watched = {event["mac"] for event in read("watch", lines=True) or [] if event["event"] == "heard"}
check("list --watch, ended by Ctrl-C", watched, set(expected))

shown = read("show-static") or {}
check("show: static address", (shown.get("staticIp"), shown.get("staticIpEnabled")),
      ("198.51.100.11", True))
shown = read("show-firmware") or {}
check("show: firmware", (shown.get("firmwareVersion"), shown.get("firmwareBuild")), ("1.02", 12))

interfaces = {entry["name"]: entry for entry in read("interfaces") or []}
for name, bridges in (("bridges-a", 3), ("bridges-b", 2), ("boot", 0)):
    entry = interfaces.get(name, {})
    check(f"interfaces: {name}", (entry.get("joined"), len(entry.get("bridges", []))), (True, bridges))

check("set --bit-rate", lines_of("set"), ["02-56-4C-00-02-02  bit rate 125 kbps"])
check("activate", [line.split()[0] for line in lines_of("activate")], ["02-56-4C-00-02-01"])
# reg query's lines: "    NAME    TYPE    DATA"; the export is UTF-16 with a byte-order mark.
with open(f"{folder}/settings.txt", encoding="utf-8", errors="replace") as file:
    types = {fields[0]: fields[1] for fields in (line.split() for line in file) if len(fields) == 3}
check("the registry's active bridge: types",
      (types.get("port"), types.get("localAddr"), types.get("busId")),
      ("REG_DWORD", "REG_DWORD", "REG_QWORD"))
with open(f"{folder}/settings.reg", "rb") as file:
    exported = file.read().decode("utf-16").splitlines()
check("the registry's active bridge: values",
      [line for line in exported if line.startswith(('"port"', '"busId"'))],
      ['"busId"=hex(b):04,72,6f,6d,6c,65,56,00', '"port"=dword:0000130c'])

check("upgrade", results_of("upgrade", 0),
      [("02-56-4C-00-01-03", True, "Done: firmware 1.03 (1), unchanged")])
check("upgrade while another holds port 67", results_of("held", 4),
      [("02-56-4C-00-02-01", False, "Port 67 in use")])
check("the upgrade that held port 67", results_of("holder", 1),
      [("00-50-C2-00-00-29", False, "no boot loader answered within 5 s")])

with open(f"{folder}/bridges.log", encoding="utf-8") as file:
    logged = [line.strip() for line in file]
# The store as the bridge received it: command 85, 125 kbit/s.
check("set --bit-rate: the store's bytes",
      [line for line in logged if line.startswith("request 02-56-4C-00-02-02 flags 40 length 3 data 85 ")],
      ["request 02-56-4C-00-02-02 flags 40 length 3 data 85 00 7D"])
loaded = [line.split(" ", 2)[-1] for line in logged if line.startswith("boot 02-56-4C-00-01-03 done")]
check("the boot loader's image", loaded, ["done 65536 bytes"])

for failure in failures:
    print("FAILED", failure)
sys.exit(1 if failures else 0)
EOF

stage "orvanel.exe against simulated bridges"
# The window program on an X server of its own in the PC's namespace, with a wineserver
# started anew there that knows the display; driven by another Windows program.
start_x_server "$folder" ip netns exec "$demo_pc"
xvfb=$x_server
wine_start "$demo_pc"
windows_path() { ip netns exec "$demo_pc" winepath -w "$1"; }
ORVANEL_PROGRAM=$(windows_path build-windows/src/win32/orvanel.exe) \
ORVANEL_FIRMWARE=$(windows_path "$folder/firmware.kbf") \
ORVANEL_BRIDGES_LOG=$(windows_path "$folder/bridges.log") \
ORVANEL_TEMPORARY_ADDRESS=$demo_temporary_address \
    timeout 300 ip netns exec "$demo_pc" /usr/lib/wine/wine64 \
    build-windows/tests/win32/win32_program_tests.exe
wine_stop "$demo_pc"
demo_network_stop

stage "the Win32 windows on their own"
bash scripts/win32-window-test.sh build-windows build-windows/pictures

stage "the installer and the portable zip"
bash scripts/test-windows-installer.sh build-windows
stage_done
echo "Windows: every check passed"
