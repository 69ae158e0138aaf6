#!/usr/bin/env bash
# Builds the Debian package, has lintian check it, installs it with its dependencies while
# another program holds the package manager's lock for a moment, checks what the installation
# leaves behind (the right to ports 67 and 69 of both programs, the desktop entry, its icon,
# the AppStream metadata, the firmware files' type, the manual pages and orvanelctl's bash
# completion), runs the installed program in a private network namespace, and removes the
# package again. The package is removed on every exit, also when a check fails. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
source scripts/started-program.sh
export DEBIAN_FRONTEND=noninteractive

step() { echo "-- $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
package_state() { dpkg-query -W -f='${db:Status-Status}' orvanel 2>/dev/null || true; }
# Another installation or an automatic upgrade may hold the package manager's lock for a
# while: wait for it, up to five minutes, instead of failing at once.
apt_get() { apt-get -o DPkg::Lock::Timeout=300 "$@"; }
content_type() { gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }

case $(package_state) in
    "" | not-installed) ;;
    *) fail "orvanel is installed already; remove it first (this test installs and removes its own build)" ;;
esac

scratch=$(mktemp -d)
lock_input=
cleanup() {
    release_package_lock
    wait || true  # for an installation still running in the background
    case $(package_state) in
        "" | not-installed) ;;
        *) apt_get purge -y -q orvanel >/dev/null || true ;;
    esac
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Holds the package manager's lock as another installation would: dpkg reading selections
# keeps it until its input ends, which release_package_lock brings about.
hold_package_lock() {
    mkfifo "$scratch/selections"
    dpkg --set-selections <"$scratch/selections" &
    local holder=$! lock
    exec {lock_input}>"$scratch/selections"
    lock=$(stat -c %i /var/lib/dpkg/lock-frontend)
    for _ in $(seq 100); do
        awk -v pid=$holder -v inode=$lock '$5 == pid && $6 ~ ":" inode "$" { found = 1 } END { exit !found }' \
            /proc/locks && return 0
        sleep 0.1
    done
    fail "dpkg --set-selections took no lock on /var/lib/dpkg/lock-frontend within 10 s"
}
release_package_lock() {
    [ -z "$lock_input" ] || exec {lock_input}>&-
    lock_input=
}

echo "== Debian package"
bash scripts/package.sh
debs=(build-package/orvanel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single orvanel_*.deb: ${debs[*]}"
deb=${debs[0]}

step "the package holds the three programs, the desktop entry, the icon, the AppStream metadata, the firmware files' type, the manual pages, the completion, the copyright and the changelog, and nothing else"
expected="./usr/bin/orvanel
./usr/bin/orvanel-bridge-sim
./usr/bin/orvanelctl
./usr/share/applications/com.velmora.orvanel.desktop
./usr/share/bash-completion/completions/orvanelctl
./usr/share/doc/orvanel/changelog.Debian.gz
./usr/share/doc/orvanel/copyright
./usr/share/icons/hicolor/scalable/apps/orvanel.svg
./usr/share/man/man1/orvanel-bridge-sim.1.gz
./usr/share/man/man1/orvanel.1.gz
./usr/share/man/man1/orvanelctl.1.gz
./usr/share/metainfo/com.velmora.orvanel.metainfo.xml
./usr/share/mime/packages/orvanel.xml"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$files" = "$expected" ] || fail "the package holds: $files"

step "its version is the project's with a Debian revision"
version=$(dpkg-deb -f "$deb" Version)
project=$(sed -n 's/^project(Orvanel VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
[[ $version =~ ^${project//./\\.}-[0-9]+$ ]] || fail "the package's version is $version, the project's $project"

step "lintian finds no error, and no warning but those listed here with their reason"
# Warnings that stay, each with its reason:
#   initial-upload-closes-no-bugs: the package is published by its makers, not uploaded to
#     Debian, so its first changelog entry closes no "intent to package" bug.
allowed_warnings="initial-upload-closes-no-bugs"
# Information tags are shown but do not fail: "bellow" is the loader template's text, always
# replaced before the window shows; "protocolL" joins two strings in the binary; CMake's strip
# keeps the compiler's .comment section.
status=0
lintian --fail-on error --display-info --pedantic "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
sed 's/^/   /' "$scratch/lintian.log"
[ $status -eq 0 ] || fail "lintian found errors, or could not check the package (status $status)"
for tag in $(sed -n 's/^W: orvanel: \([^ ]*\).*/\1/p' "$scratch/lintian.log" | sort -u); do
    grep -qw "$tag" <<<"$allowed_warnings" || fail "lintian warns $tag, which is not listed with a reason"
done
for tag in $allowed_warnings; do
    grep -q "^W: orvanel: $tag" "$scratch/lintian.log" || fail "lintian no longer warns $tag: take it off the list"
done

step "it depends on libcap2-bin and on the Qt libraries that dpkg-shlibdeps found"
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for name in libcap2-bin libqt6widgets6 libc6; do
    grep -qx "$name" <<<"$depends" || fail "no $name in Depends: $(dpkg-deb -f "$deb" Depends)"
done

step "without setcap the post-install step says in one line per program how to grant the right, and succeeds"
dpkg-deb -e "$deb" "$scratch/control"
output=$(env PATH=/nonexistent "$scratch/control/postinst" configure 2>&1) ||
    fail "postinst failed without setcap: $output"
[ "$(wc -l <<<"$output")" -eq 2 ] &&
    grep -qx ".*setcap cap_net_bind_service=ep /usr/bin/orvanel" <<<"$output" &&
    grep -qx ".*setcap cap_net_bind_service=ep /usr/bin/orvanelctl" <<<"$output" ||
    fail "postinst without setcap said: $output"

step "apt-get waits while another program holds the package manager's lock, then installs the package"
hold_package_lock
LC_ALL=C apt_get install -y -q "./$deb" >"$scratch/install.log" 2>&1 {lock_input}>&- &
installer=$!
for _ in $(seq 300); do
    grep -q "Waiting for cache lock" "$scratch/install.log" && break
    kill -0 $installer 2>/dev/null || break
    sleep 0.1
done
grep -q "Waiting for cache lock" "$scratch/install.log" ||
    fail "apt-get did not wait for the package manager's lock; it said: $(cat "$scratch/install.log")"
release_package_lock
wait $installer || fail "apt-get install failed: $(cat "$scratch/install.log")"
[ "$(package_state)" = installed ] || fail "orvanel is $(package_state) after apt-get install"

step "both installed programs have the right to ports 67 and 69"
for program in /usr/bin/orvanel /usr/bin/orvanelctl; do
    caps=$(getcap $program)
    [[ $caps == *cap_net_bind_service=ep* ]] || fail "getcap $program shows: '$caps'"
done

step "configuring again grants the right again, quietly"
setcap -r /usr/bin/orvanel
setcap -r /usr/bin/orvanelctl
output=$(/var/lib/dpkg/info/orvanel.postinst configure 2>&1) || fail "postinst failed again: $output"
[ -z "$output" ] || fail "postinst said: $output"
for program in /usr/bin/orvanel /usr/bin/orvanelctl; do
    [[ $(getcap $program) == *cap_net_bind_service=ep* ]] || fail "the right was not granted again to $program"
done

step "man renders the three installed manual pages without a warning"
for page in orvanel orvanelctl orvanel-bridge-sim; do
    rendered=$(MANWIDTH=80 man --warnings -l "/usr/share/man/man1/$page.1.gz" 2>"$scratch/man.err") ||
        fail "man -l $page.1.gz failed: $(cat "$scratch/man.err")"
    [ ! -s "$scratch/man.err" ] || fail "man -l $page.1.gz warned: $(cat "$scratch/man.err")"
    grep -q "^NAME" <<<"$rendered" && grep -Eq "^ *$page +- " <<<"$rendered" ||
        fail "man -l $page.1.gz shows no NAME section for $page: $rendered"
done

step "the installed completion offers orvanelctl's commands, options and the MACs it heard last"
mkdir -p "$scratch/config/Velmora"
echo 00-50-C2-00-00-21 >"$scratch/config/Velmora/Orvanel.seen"
complete_words() {  # the words typed so far; prints COMPREPLY, one a line
    XDG_CONFIG_HOME=$scratch/config bash -c '
        source /usr/share/bash-completion/completions/orvanelctl
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        _orvanelctl
        printf "%s\n" "${COMPREPLY[@]}"' _ "$@"
}
[ "$(complete_words orvanelctl up)" = upgrade ] || fail "completing 'up' offers: $(complete_words orvanelctl up)"
[ "$(complete_words orvanelctl upgrade fw.kbf 00-50-C2-00-00-21 --te)" = --temp-ip ] ||
    fail "completing '--te' offers: $(complete_words orvanelctl upgrade fw.kbf 00-50-C2-00-00-21 --te)"
[ "$(complete_words orvanelctl show 00)" = 00-50-C2-00-00-21 ] ||
    fail "completing a MAC offers: $(complete_words orvanelctl show 00)"

step "the desktop entry is valid and names the installed program and icon"
entry=/usr/share/applications/com.velmora.orvanel.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no installed icon named '$icon'"
program=$(sed -n 's/^Exec=//p' "$entry")
[ -x "/usr/bin/${program%% *}" ] || fail "Exec names '$program', not an installed program"

step "the AppStream metadata is valid, launches the installed desktop entry and names this release"
metainfo=/usr/share/metainfo/com.velmora.orvanel.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli rejects $metainfo"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[ "/usr/share/applications/$launchable" = "$entry" ] || fail "the metadata launches '$launchable'"
release=$(sed -n 's|.*<release version="\([^"]*\)".*|\1|p' "$metainfo" | head -n 1)
[ "$release" = "$project" ] || fail "the metadata's newest release is '$release', the project's $project"

step "a .kbf file has the type that the desktop entry opens"
type=$(sed -n 's/^MimeType=\([^;]*\);$/\1/p' "$entry")
[ -n "$type" ] || fail "the desktop entry names no single MIME type"
echo image >"$scratch/fw.kbf"
found=$(content_type "$scratch/fw.kbf")
[ "$found" = "$type" ] || fail "a .kbf file has the type '$found', not '$type'"

step "the installed program opens its socket in a private network namespace, runs 3 s, ends on SIGTERM"
mkdir -m 700 "$scratch/home"
unshare --net bash -euo pipefail -c "$(declare -f running wait_for_socket runs_and_stops)"'
    home=$1
    ip link set lo up
    ip addr add 198.51.100.1/24 dev lo
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home QT_QPA_PLATFORM=offscreen \
        /usr/bin/orvanel >"$home/orvanel.log" 2>&1 &
    pid=$!
    trap "kill -KILL $pid 2>/dev/null || true" EXIT
    ended() { echo "FAILED: orvanel $1; its output:" >&2; cat "$home/orvanel.log" >&2; exit 1; }
    wait_for_socket $pid 10
    runs_and_stops $pid
' _ "$scratch/home"

step "apt-get removes the package, its files and the firmware files' type"
apt_get remove -y -q orvanel
for file in $expected; do
    [ ! -e "${file#.}" ] || fail "${file#.} is still there after removal"
done
[ "$(package_state)" != installed ] || fail "orvanel is still installed"
found=$(content_type "$scratch/fw.kbf")
[ "$found" != "$type" ] || fail "a .kbf file still has the type '$type' after removal"

echo "package test passed"
