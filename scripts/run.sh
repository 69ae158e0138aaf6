#!/usr/bin/env bash
# Builds the program and starts it, passing on its command line ([FILE.kbf] [/w X Y]). Needs
# only the run set of packages: the tests and benchmarks stay out of this build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DORVANEL_TESTS=OFF -DORVANEL_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target orvanel
exec build/src/ui/orvanel "$@"
