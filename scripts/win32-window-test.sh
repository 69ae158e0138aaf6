#!/usr/bin/env bash
# Runs the Win32 window's test under Wine on an X server of its own, and takes pictures of the
# Windows build's windows as Wine draws them: windows-main-window.png and windows-loader.png,
# in docs/ unless another folder is given. Takes the Windows build folder (default
# build-windows, as scripts/test-windows.sh builds it) with win32_window_tests.exe and
# window_preview.exe built.
#   win32-window-test.sh [BUILD-FOLDER [PICTURES-FOLDER]]
#
# Everything runs in a private network namespace on an X server of its own, with a fresh Wine
# prefix in the build folder (scripts/wine-desktop.sh).
# Needs root: for the namespace, and to install what is missing of Wine, its own fonts (the
# dialog font and the caption buttons' glyphs), Xvfb, xwd and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-windows}")
pictures=$(realpath "${2:-docs}")
source scripts/wine-desktop.sh

if ! in_private_namespace; then
    bash scripts/install-deps.sh windows
    mkdir -p "$pictures"
    enter_private_namespace "$0" "$build" "$pictures"
fi
make_private_namespace_ready
start_wine_desktop "$build/wine-prefix"
# This Wine does not look for its own fonts (Tahoma for the dialog font, Marlett for the
# caption buttons) where Debian puts them; in the prefix's font folder it finds them.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
timeout 300 wine "$build/tests/win32/win32_window_tests.exe"

# Each window shown alone on a Wine desktop as large as the screen, which then sits at the
# screen's top-left corner; the preview writes the window's frame once it is shown.
shoot() {  # window (main or loader), picture
    local frame=$wine_desktop_folder/frame-$1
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
