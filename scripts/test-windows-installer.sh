#!/usr/bin/env bash
# Tests the Windows installer and the portable zip under Wine, as a user of them would meet
# them: builds the target windows-installer in the Windows build folder (default
# build-windows, configured as scripts/test-windows.sh does), then
#   - installs silently into the default folder, over a Path that holds a look-alike entry:
#     the files, the Start-menu shortcut, the uninstall key, the Path with the folder once;
#     runs both installed programs (orvanelctl also by name alone, through the Path) and sees
#     the window come up; installs again over an install made to look older; writes the
#     user's settings; uninstalls with the uninstall key's own command: nothing of the
#     programs left, the Path as before, the user's settings kept;
#   - installs into a folder given with /D, with a Path too long to be read whole, then again
#     without /D (the same folder), and uninstalls: the Path never touched;
#   - installs with a Path that can be read but would not hold the folder as well, and
#     uninstalls: the Path never touched;
#   - unpacks the portable zip and runs orvanelctl.exe from it.
# Says how long it took (about half a minute once the Windows build is there).
#
# Everything runs in a private network namespace on an X server of its own, with a fresh Wine
# prefix in the build folder (scripts/wine-desktop.sh); the namespace has, beside loopback, one
# link of its own that leads nowhere (a veth pair, 198.51.100.1/24), for orvanelctl to listen on.
# Needs root: for the namespace, and to install what is missing (nsis, Wine, Xvfb, xwininfo).
set -euo pipefail
export LC_ALL=C  # ls in byte order
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-windows}")
source scripts/wine-desktop.sh

if ! in_private_namespace; then
    if [[ $(id -u) -ne 0 ]]; then
        echo "Wine runs only inside a private network namespace, which needs root: sudo bash $0" >&2
        exit 1
    fi
    bash scripts/install-deps.sh windows
    enter_private_namespace "$0" "$build"
fi
began=$SECONDS
make_private_namespace_ready
ip link add wire type veth peer name wire-end
ip address add 198.51.100.1/24 dev wire
ip link set wire-end up
ip link set wire up

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$PWD")}
cmake --build "$build" -j 2 --target windows-installer
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
setup=$build/Orvanel-$version-setup.exe
portable=$build/Orvanel-$version-windows-x64.zip
stage=$build/packaging/windows  # what the installer and the zip were made from

work=$build/installer-test
start_wine_desktop "$work/prefix"
drive=$WINEPREFIX/drive_c
cd "$work"  # where Wine's programs start: no folder of the installed programs

failures=0
check() {  # what, got, expected
    if [[ $2 == "$3" ]]; then
        echo "ok      $1"
    else
        echo "FAILED  $1: got '$2', expected '$3'"
        failures=$((failures + 1))
    fi
}
# The output of a Windows program without the carriage returns of its line ends.
run() {  # program, arguments...
    timeout 60 wine "$@" 2>/dev/null | tr -d '\r'
}
# "TYPE DATA" of a registry value, as reg query shows it (a QWORD would show as "(null)");
# empty when the key or the value is not there.
registry_value() {  # key, name
    run reg query "$1" /v "$2" | sed -n "s/^    $2    \(REG_[A-Z_]*\)    /\1 /p" || true
}
# Whether a program of this name runs in this network namespace: only Wine programs of this
# run's own are there.
running_here() {  # name as the kernel shows it (15 characters at most)
    local own process
    own=$(readlink /proc/self/ns/net)
    for process in /proc/[0-9]*; do
        [[ $(readlink "$process/ns/net" 2>/dev/null) == "$own" &&
            $(cat "$process/comm" 2>/dev/null) == "$1" ]] && return 0
    done
    return 1
}

environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvanel'
settings_key='HKCU\Software\Velmora\Orvanel'
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Orvanel.lnk"
installed_files=(LICENSE.txt orvanel.exe orvanel.ico orvanelctl.exe uninstall.exe)

set_path() {  # the machine's Path, a REG_EXPAND_SZ as on Windows
    run reg add "$environment" /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null
}
unix_folder() {  # C:\A\B
    local folder=${1#C:\\}
    echo "$drive/${folder//\\//}"
}
# NSIS takes /D= only unquoted, as the rest of the command line, spaces and all; Wine quotes an
# argument that holds a space, so the arguments go to Wine word by word.
install() {  # installer arguments...
    local words
    read -ra words <<<"$*"
    check "setup.exe $* exits with status 0" \
        "$(timeout 120 wine "$setup" "${words[@]}" 2>/dev/null; echo $?)" 0
}
# What an install into the folder leaves, whatever else it found there.
check_installed() {  # folder (C:\...), the Path expected, what that Path is
    local folder=$1 unix
    unix=$(unix_folder "$folder")
    check "files in $folder" "$(ls "$unix" | tr '\n' ' ')" "${installed_files[*]} "
    local file
    for file in orvanel.exe orvanelctl.exe LICENSE.txt orvanel.ico; do
        check "$file installed as made" "$(cmp -s "$stage/$file" "$unix/$file"; echo $?)" 0
    done
    check "the Start-menu shortcut starts $folder\\orvanel.exe" \
        "$(strings -a "$shortcut" 2>/dev/null | grep -Fx "$folder\\orvanel.exe")" "$folder\\orvanel.exe"
    local name expected
    while IFS='|' read -r name expected; do
        check "uninstall key: $name" "$(registry_value "$uninstall_key" "$name")" "$expected"
    done <<EOF
DisplayName|REG_SZ Orvanel
DisplayVersion|REG_SZ $version
Publisher|REG_SZ Velmora
DisplayIcon|REG_SZ $folder\\orvanel.ico
InstallLocation|REG_SZ $folder
UninstallString|REG_SZ "$folder\\uninstall.exe"
QuietUninstallString|REG_SZ "$folder\\uninstall.exe" /S
NoModify|REG_DWORD 0x1
NoRepair|REG_DWORD 0x1
EOF
    # In KiB, as Apps & features reads it: the folder's size, give or take a KiB a file.
    local size kib
    size=$(registry_value "$uninstall_key" EstimatedSize)
    size=${size#REG_DWORD }
    kib=$(($(cat "$unix"/* 2>/dev/null | wc -c || true) / 1024))
    check "uninstall key: EstimatedSize is the folder's $kib KiB" \
        "$((${size:-0} >= kib - 5 && ${size:-0} <= kib + 5))" 1
    check "the Path: $3" "$(registry_value "$environment" Path)" "REG_EXPAND_SZ $2"
}
# Runs the uninstaller as Apps & features does, with the uninstall key's QuietUninstallString,
# and waits for it. The uninstaller copies itself to %TEMP% (NSIS names the copy Un.exe), starts
# the copy and ends at once, so that the copy can remove the folder it came from.
uninstall() {
    local command
    command=$(registry_value "$uninstall_key" QuietUninstallString)
    if [[ ! $command =~ ^REG_SZ\ \"([^\"]+)\"\ (.*)$ ]]; then
        check "QuietUninstallString" "$command" 'REG_SZ "FOLDER\uninstall.exe" /S'
        return
    fi
    check "uninstall.exe exits with status 0" \
        "$(timeout 60 wine "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" 2>/dev/null; echo $?)" 0
    for _ in $(seq 600); do
        running_here Un.exe || break
        sleep 0.1
    done
    check "the uninstaller's copy ends within a minute" "$(running_here Un.exe || echo ended)" ended
}
# What an uninstall leaves: nothing of the programs.
check_uninstalled() {  # folder (C:\...), the Path expected
    check "$1 is gone" "$(ls -d "$(unix_folder "$1")" 2>/dev/null)" ""
    check "the Start-menu shortcut is gone" "$(ls "$shortcut" 2>/dev/null)" ""
    check "the uninstall key is gone" "$(run reg query "$uninstall_key" >/dev/null; echo $?)" 1
    check "the Path is as before" "$(registry_value "$environment" Path)" "REG_EXPAND_SZ $2"
}

echo "== install into the default folder, run, install again, uninstall"
folder='C:\Program Files\Orvanel'
# Wine's own Path with an entry that begins like the folder, and a separator at its end.
wine_path=$(registry_value "$environment" Path)
path_before="${wine_path#REG_EXPAND_SZ };C:\Program Files\Orvanel Tools;"
set_path "$path_before"
install /S
check_installed "$folder" "$path_before$folder;" "the folder once, after the rest"
for file in orvanel.exe orvanelctl.exe; do
    check "$file has no debug information" \
        "$(x86_64-w64-mingw32-objdump -h "$(unix_folder "$folder")/$file" | grep -c '\.debug_')" 0
done

check "orvanelctl.exe --version" "$(run "$folder\\orvanelctl.exe" --version)" \
    "orvanelctl (Orvanel) $version"
check "orvanelctl --version through the Path, from another folder" \
    "$(cd "$drive" && run cmd /c orvanelctl --version)" "orvanelctl (Orvanel) $version"
check "orvanel.exe --version into a file" "$(run "$folder\\orvanel.exe" --version)" \
    "orvanel (Orvanel) $version"
# Loopback is left out; the namespace's one link is listened on.
interfaces=$(run "$folder\\orvanelctl.exe" interfaces --json --wait 1; echo "status ${PIPESTATUS[0]}")
check "orvanelctl.exe interfaces --json" "$(python3 -c '
import json, sys
text, status = sys.stdin.read().rsplit("status ", 1)
print(status.strip(), sorted((i["name"], i["address"], i.get("leftOut") or i["joined"])
                             for i in json.loads(text)))' <<<"$interfaces" 2>&1)" \
    "0 [('lo', '127.0.0.1', 'loopback'), ('wire', '198.51.100.1', True)]"

# The window program from the Start menu's target, until its main window shows; then closed as
# a user closes it.
title="Velmora CAN-Ethernet Bridge Configuration"
wine "$folder\\orvanel.exe" 2>/dev/null &
started+=($!)
for _ in $(seq 300); do
    xwininfo -root -tree | grep -qF "\"$title\"" && break
    sleep 0.1
done
check "orvanel.exe shows its main window" "$(xwininfo -root -tree | grep -oF "\"$title\"")" "\"$title\""
run taskkill /im orvanel.exe >/dev/null
for _ in $(seq 100); do
    kill -0 "${started[-1]}" 2>/dev/null || break
    sleep 0.1
done
check "orvanel.exe ends when its window is closed" "$(kill -0 "${started[-1]}" 2>/dev/null || echo ended)" ended
wait "${started[-1]}" 2>/dev/null || true
unset 'started[-1]'

# An install of an older version: another DisplayVersion, another orvanelctl.exe.
run reg add "$uninstall_key" /v DisplayVersion /d 2.02 /f >/dev/null
cp "$stage/LICENSE.txt" "$(unix_folder "$folder")/orvanelctl.exe"
install /S
check_installed "$folder" "$path_before$folder;" "the folder once, after the rest"

# The user's settings, which the other CAN software reads: the uninstaller leaves them.
run reg add "$settings_key" /v port /t REG_DWORD /d 4876 /f >/dev/null
uninstall
check_uninstalled "$folder" "$path_before"
check "the user's settings are kept" "$(registry_value "$settings_key" port)" "REG_DWORD 0x130c"
check "the user's window position is kept" \
    "$(registry_value "$settings_key\\Window Positions" 'Orvanel(X)' | cut -d' ' -f1)" REG_DWORD

# A Path of Path_length characters, Wine's own entries first.
long_path() {  # length
    local path='%SystemRoot%\system32;%SystemRoot%'
    while ((${#path} < $1)); do path+=';C:\Tools\Bridge Utilities\bin'; done
    echo "${path:0:$1}"
}

echo "== install into a folder of one's own, with a Path too long to read whole, twice"
folder='C:\Bench Tools\Orvanel'
path_before=$(long_path 1100)
set_path "$path_before"
install /S "/D=$folder"
check_installed "$folder" "$path_before" "left as it was"
check "orvanelctl.exe --version from $folder" "$(run "$folder\\orvanelctl.exe" --version)" \
    "orvanelctl (Orvanel) $version"
install /S
check_installed "$folder" "$path_before" "left as it was"
check "nothing in the default folder" "$(ls -d "$drive/Program Files/Orvanel" 2>/dev/null)" ""
uninstall
check_uninstalled "$folder" "$path_before"

echo "== install with a Path that would not hold the folder as well"
folder='C:\Program Files\Orvanel'
path_before=$(long_path 1000)
set_path "$path_before"
install /S
check_installed "$folder" "$path_before" "left as it was"
uninstall
check_uninstalled "$folder" "$path_before"

echo "== the portable zip"
mkdir "$drive/Portable"
(cd "$drive/Portable" && cmake -E tar xf "$portable")
check "the zip's files" "$(ls "$drive/Portable" | tr '\n' ' ')" \
    "LICENSE.txt README.txt orvanel.exe orvanelctl.exe "
for file in orvanel.exe orvanelctl.exe LICENSE.txt; do
    check "$file in the zip as made" "$(cmp -s "$stage/$file" "$drive/Portable/$file"; echo $?)" 0
done
check "orvanelctl.exe --version from the unpacked zip" \
    "$(cd "$drive/Portable" && run orvanelctl.exe --version)" "orvanelctl (Orvanel) $version"

wineserver -k
echo "-- $((SECONDS - began)) s"
if ((failures > 0)); then
    echo "$failures checks failed"
    exit 1
fi
echo "the installer and the portable zip: every check passed"
