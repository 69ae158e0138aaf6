#!/usr/bin/env bash
# Builds the program and starts it, passing on its command line ([FILE.kbf] [/w X Y]).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target orvanel
exec build/src/ui/orvanel "$@"
