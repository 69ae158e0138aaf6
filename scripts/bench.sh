#!/usr/bin/env bash
# Builds and runs the benchmarks, five repetitions each, and prints mean and median. The
# socket benchmarks build a private network namespace, so this needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
cmake -S . -B build -G Ninja -DORVANEL_TESTS=ON -DORVANEL_BENCHMARKS=ON >/dev/null
cmake --build build -j "$(nproc)"
./build/tests/bench/receive_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
./build/tests/bench/upgrade_bench "$@"
./build/tests/bench/load_bench --benchmark_filter='BM_DiscoveryUnderLoad/(4|256)/0' "$@"
./build/tests/bench/cli_bench --benchmark_repetitions=3 "$@"
./build/tests/bench/apply_bench --benchmark_repetitions=3 "$@"
./build/tests/bench/parallel_upgrade_bench "$@"
