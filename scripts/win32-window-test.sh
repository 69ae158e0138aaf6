#!/usr/bin/env bash
# Runs the Win32 window's test under Wine on an X server of its own, and takes pictures of the
# Windows build's windows as Wine draws them: windows-main-window.png and windows-loader.png,
# in docs/ unless another folder is given. Takes the Windows build folder (default
# build-windows, as scripts/test-windows.sh builds it) with win32_window_tests.exe and
# window_preview.exe built.
#   win32-window-test.sh [BUILD-FOLDER [PICTURES-FOLDER]]
#
# Wine makes a program's sockets in the network namespace where its wineserver started, so
# everything here runs in a private network namespace (loopback only) and with a /tmp of its
# own, which end with the script; the Wine prefix is made afresh in the build folder, and its
# wineserver is started first and ended last. Wine downloads nothing: no Mono, no Gecko.
# Needs root: for the namespace, and to install what is missing of Wine, its own fonts (the
# dialog font and the caption buttons' glyphs), Xvfb, xwd and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-windows}")
pictures=$(realpath "${2:-docs}")

if [[ ${ORVANEL_WINE_NAMESPACE:-} != private ]]; then
    bash scripts/install-deps.sh windows
    mkdir -p "$pictures"
    exec unshare --net --mount --fork -- env ORVANEL_WINE_NAMESPACE=private bash "$0" "$build" \
        "$pictures"
fi
# Whatever set the variable: Wine starts only where loopback is the only link.
if [[ $(ip -o link show | wc -l) != 1 ]]; then
    echo "not in a private network namespace: Wine is not started here" >&2
    exit 1
fi
mount --make-rprivate /
mount -t tmpfs tmpfs /tmp
ip link set lo up

export WINEPREFIX=$build/wine-prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"

started=()  # Xvfb, the preview
cleanup() {
    wineserver -k 2>/dev/null || true
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill "${started[i]}" 2>/dev/null || true
        wait "${started[i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Xvfb picks a free display and writes its number once it takes connections.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>/tmp/display 2>/dev/null &
started+=($!)
for _ in $(seq 100); do
    [[ -s /tmp/display ]] && break
    sleep 0.1
done
[[ -s /tmp/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat /tmp/display)

wineserver -p
timeout 300 wineboot -i
# This Wine does not look for its own fonts (Tahoma for the dialog font, Marlett for the
# caption buttons) where Debian puts them; in the prefix's font folder it finds them.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
timeout 300 wine "$build/tests/win32/win32_window_tests.exe"

# Each window shown alone on a Wine desktop as large as the screen, which then sits at the
# screen's top-left corner; the preview writes the window's frame once it is shown.
shoot() {  # window (main or loader), picture
    local frame=/tmp/frame-$1
    wine explorer /desktop=Orvanel,1024x768 "$build/tests/win32/window_preview.exe" "$1" \
        "$(winepath -w "$frame")" &
    started+=($!)
    for _ in $(seq 300); do
        [[ -s $frame ]] && break
        sleep 0.1
    done
    [[ -s $frame ]] || { echo "the $1 window did not show" >&2; exit 1; }
    sleep 0.5  # the last repaints
    read -r left top width height <"$frame"
    xwd -root -silent | convert xwd:- -crop "${width}x${height}+${left}+${top}" +repage -strip "$2"
    echo "wrote $2"
    wineserver -k
    wait "${started[-1]}" 2>/dev/null || true
    unset 'started[-1]'
    wineserver -p
}
shoot main "$pictures/windows-main-window.png"
shoot loader "$pictures/windows-loader.png"
