# Sourced by the scripts that run Wine programs with windows (win32-window-test.sh,
# test-windows-installer.sh; test-windows.sh takes only its X server). Wine makes a program's sockets in the network namespace where its
# wineserver started, so such a script runs whole in a private network namespace (loopback
# only) and a mount namespace whose socket folders for X and Wine are its own, both ending with
# the script, on an X server of its own, with a fresh Wine prefix whose wineserver is started
# first and ended last. Wine downloads nothing: no Mono, no Gecko. The script's own files go to
# the folder wine_desktop_folder.
#
#   source scripts/wine-desktop.sh
#   if ! in_private_namespace; then
#       (install what is missing)
#       enter_private_namespace "$0" ARGUMENTS...
#   fi
#   make_private_namespace_ready
#   start_wine_desktop PREFIX
#
# Programs that the script starts in the background and that must end with it go into the
# array started, after the X server.

in_private_namespace() {
    [[ ${ORVANEL_WINE_NAMESPACE:-} == private ]]
}

# Runs the script again in a network namespace and a mount namespace of its own.
enter_private_namespace() {  # script, its arguments...
    exec unshare --net --mount --fork -- env ORVANEL_WINE_NAMESPACE=private bash "$@"
}

# Whatever set the variable: Wine starts only where loopback is the only link.
make_private_namespace_ready() {
    if [[ $(ip -o link show | wc -l) != 1 ]]; then
        echo "not in a private network namespace: Wine is not started here" >&2
        exit 1
    fi
    mount --make-rprivate /
    # The X server's and the wineserver's sockets go to folders of this namespace's own: a
    # tmpfs over the whole of /tmp would hide a project that lies under /tmp.
    local wine_sockets=/tmp/.wine-$(id -u)
    mkdir -p -m 1777 /tmp/.X11-unix
    mkdir -p -m 0700 "$wine_sockets"
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
    mount -t tmpfs -o mode=0700 tmpfs "$wine_sockets"
    wine_desktop_folder=$(mktemp -d)
    ip link set lo up
}

# Starts an X server on a free display, run through the command given before it (for example
# "ip netns exec NAMESPACE"), and sets DISPLAY once it takes connections; x_server is its PID.
start_x_server() {  # folder for its display number, command before Xvfb...
    local folder=$1
    shift
    "$@" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$folder/display" 2>/dev/null &
    x_server=$!
    for _ in $(seq 100); do
        [[ -s $folder/display ]] && break
        sleep 0.1
    done
    [[ -s $folder/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=:$(cat "$folder/display")
}

started=()
end_wine_desktop() {
    wineserver -k 2>/dev/null || true
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill "${started[i]}" 2>/dev/null || true
        wait "${started[i]}" 2>/dev/null || true
    done
    rm -rf "$wine_desktop_folder"
}

# Makes the prefix afresh, starts the X server (DISPLAY) and the prefix's wineserver; all of it
# ends when the script exits.
start_wine_desktop() {  # Wine prefix
    export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    trap end_wine_desktop EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM HUP

    start_x_server "$wine_desktop_folder"
    started+=("$x_server")

    wineserver -p
    timeout 300 wineboot -i 2>/dev/null
}
