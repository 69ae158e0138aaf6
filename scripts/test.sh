#!/usr/bin/env bash
# Builds and runs the whole test suite three times: as built for use, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and with ThreadSanitizer. Any failure or sanitizer report fails the run.
# The network tests build private network namespaces and so need root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

build() {  # folder, extra compiler flags, extra cmake arguments...
    local folder=$1 flags=$2
    shift 2
    cmake -S . -B "$folder" -G Ninja -DCMAKE_CXX_FLAGS="$flags" "$@" >/dev/null
    cmake --build "$folder" -j "$jobs"
}

echo "== plain build"
build build ""
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
build build-asan "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    -DORVANEL_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"

echo "== ThreadSanitizer"
build build-tsan "-fsanitize=thread -fno-omit-frame-pointer" -DORVANEL_BENCHMARKS=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$jobs"
