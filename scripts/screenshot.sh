#!/usr/bin/env bash
# Takes a screenshot of the main window as a desktop shows it: the program runs under Xvfb
# with a window manager, in a private network namespace (so it touches no real network),
# with settings in a temporary folder. Writes docs/main-window.png. Needs root (for the
# namespace and the packages).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
for tool in Xvfb:xvfb openbox:openbox convert:imagemagick; do
    command -v "${tool%%:*}" >/dev/null || apt-get install -y -q --no-install-recommends "${tool#*:}"
done
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target orvanel

scratch=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
unshare --net bash -euo pipefail -c '
    export HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_RUNTIME_DIR="$1" DISPLAY=:93
    Xvfb :93 -screen 0 900x420x24 >/dev/null 2>&1 &
    for i in $(seq 50); do [ -e /tmp/.X11-unix/X93 ] && break; sleep 0.1; done
    openbox >/dev/null 2>&1 &
    build/src/ui/orvanel >/dev/null 2>&1 &
    sleep 2
    import -window root "$1/screen.png"
    kill %3 %2 %1
' _ "$scratch"
mkdir -p docs
convert "$scratch/screen.png" -trim +repage docs/main-window.png
echo "wrote docs/main-window.png"
