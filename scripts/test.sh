#!/usr/bin/env bash
# Builds and runs the whole test suite three times: as built for use, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and with ThreadSanitizer. Any failure or sanitizer report fails the run.
# Then builds the Debian package, installs, runs and removes it (scripts/test-package.sh),
# builds and starts the program on a fresh Debian 12 that has only the run set of packages
# (scripts/test-run-set.sh), runs the fuzz targets, and cross-builds both programs for Windows
# and tests them under Wine (scripts/test-windows.sh).
# The network tests build private network namespaces and so need root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

jobs=$(nproc)
# Each stage's heading says how long the run has taken so far.
stage() { echo "== $* (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }

build() {  # folder, extra compiler flags, extra cmake arguments... [--target targets...]
    local folder=$1 flags=$2 configure=() targets=()
    shift 2
    while [ $# -gt 0 ] && [ "$1" != --target ]; do configure+=("$1"); shift; done
    [ $# -gt 0 ] && { shift; targets=(--target "$@"); }
    cmake -S . -B "$folder" -G Ninja -DCMAKE_CXX_FLAGS="$flags" "${configure[@]}" >/dev/null
    cmake --build "$folder" -j "$jobs" "${targets[@]}"
}

stage "plain build"
build build "" -DORVANEL_TESTS=ON -DORVANEL_BENCHMARKS=ON
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

# The sanitizers' builds optimize with -O1 and keep only line tables for their reports' stacks
# (-g1), as the sanitizers' own manuals suggest: that halves their compile time against -O2 -g.
sanitized="-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
build build-asan "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    "$sanitized" -DORVANEL_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"

stage "ThreadSanitizer"
build build-tsan "-fsanitize=thread -fno-omit-frame-pointer" "$sanitized" -DORVANEL_BENCHMARKS=OFF
# Qt's own event dispatcher instead of GLib's: GLib's memory allocator hands blocks between
# threads out of the sanitizer's sight, and GLib is not Qt; the other two runs keep GLib's.
QT_NO_GLIB=1 TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$jobs"

bash scripts/test-package.sh

stage "the program built and started on a fresh Debian 12 with only the run set"
bash scripts/test-run-set.sh

stage "fuzz targets, ${FUZZ_SECONDS:=10} s each"
CXX=clang++ build build-fuzz "" -DORVANEL_FUZZ=ON -DORVANEL_TESTS=OFF -DORVANEL_BENCHMARKS=OFF \
    --target DatagramFuzz SettingsFileFuzz CommandLineFuzz CliArgumentsFuzz BootLoaderFuzz \
    UpgradeServerFuzz BridgeMessageFuzz ApplyFileFuzz
# BridgeMessageFuzz leaves the machine's network for an empty namespace of its own (root).
for target in Datagram:datagram SettingsFile:settings_file CommandLine:command_line \
    CliArguments:cli_arguments BootLoader:boot_loader UpgradeServer:upgrade_server \
    BridgeMessage:bridge_message ApplyFile:apply_file; do
    name=${target%%:*} corpus=$(mktemp -d)
    if ! "build-fuzz/tests/fuzz/${name}Fuzz" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
        -artifact_prefix=build-fuzz/ "$corpus" "tests/fuzz/corpus/${target#*:}" \
        >"build-fuzz/$name.log" 2>&1; then
        tail -n 40 "build-fuzz/$name.log"
        echo "fuzz target $name found a fault (input saved in build-fuzz/)"
        exit 1
    fi
    rm -rf "$corpus"
    grep -E "^stat::number_of_executed_units" "build-fuzz/$name.log" | sed "s/^/$name: /"
done

stage "Windows: cross-built with mingw-w64, tested under Wine"
bash scripts/test-windows.sh
stage "every stage passed"
