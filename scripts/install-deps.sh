#!/usr/bin/env bash
# Installs the Debian packages of one set, when any of them is missing:
#   run   what configuring, building and running the program and orvanelctl need
#   test     the run set and what the tests, the benchmarks, the fuzz targets and the package
#            test add
#   windows  the run set (for the Linux bridge simulator) and what cross-building for Windows,
#            making its installer and testing the results under Wine in network namespaces add
set -euo pipefail

run_set=(cmake ninja-build g++ qt6-base-dev nlohmann-json3-dev)
test_tools=(clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
            iproute2 util-linux tftp-hpa curl python3 man-db
            nftables                                      # firewall rules inside the doctor's tests
            tftpd-hpa                                     # only its in.tftpd, beside the upgrade benchmark
            dpkg-dev file libcap2-bin desktop-file-utils  # for the Debian package and its test
            lintian appstream                             # the package's and its metadata's checks
            shared-mime-info libglib2.0-bin               # the firmware files' type, and gio to read it
            debootstrap xvfb)                             # a fresh Debian with only the run set
windows_tools=(g++-mingw-w64-x86-64-posix googletest  # the cross compiler; gtest built with it
               nsis                                   # the installer (target windows-installer)
               wine wine64                            # to run the .exe files
               fonts-wine xvfb x11-utils              # their windows, and which are up
               x11-apps imagemagick                   # pictures of the windows
               iproute2 util-linux python3)           # the namespaces they run in; the checks

case ${1:-} in
    run) packages=("${run_set[@]}") ;;
    test) packages=("${run_set[@]}" "${test_tools[@]}") ;;
    windows) packages=("${run_set[@]}" "${windows_tools[@]}") ;;
    *)
        echo "usage: $0 run|test|windows" >&2
        echo "  run      the packages that building and running the program need" >&2
        echo "  test     those and the tools of the tests, benchmarks and package checks" >&2
        echo "  windows  the run set and the cross compiler and Wine for the Windows build" >&2
        exit 2
        ;;
esac

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive

# Installing tftpd-hpa would start its daemon on this machine's own interfaces, port 69. The
# benchmark runs in.tftpd itself, inside a namespace of its own, so no service may start: a
# policy-rc.d that refuses every start (101) stands for the install, and whatever stood there
# before comes back afterwards.
policy=/usr/sbin/policy-rc.d
saved=""
if [ -e "$policy" ]; then
    saved=$(mktemp)
    cp -p "$policy" "$saved"
fi
restore_policy() {
    if [ -n "$saved" ]; then mv -f "$saved" "$policy"; else rm -f "$policy"; fi
}
trap restore_policy EXIT
printf '#!/bin/sh\nexit 101\n' >"$policy"
chmod 755 "$policy"

# Wait for the package manager's lock, up to five minutes, when another program holds it.
apt-get -o DPkg::Lock::Timeout=300 update -q
apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}"

# Nor may the service start at the next boot; and nothing of it may listen now.
if dpkg-query -W -f='${Status}' tftpd-hpa 2>/dev/null | grep -q "ok installed"; then
    if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
        systemctl disable --now tftpd-hpa >/dev/null 2>&1 || true
    fi
    update-rc.d tftpd-hpa disable >/dev/null 2>&1 || true
    if ss -Hulpn 'sport = :69' | grep -q in.tftpd; then
        echo "in.tftpd listens on this machine's port 69; stop it: $(ss -Hulpn 'sport = :69')" >&2
        exit 1
    fi
fi
