#!/usr/bin/env bash
# Installs what is missing, builds Brevio Rename and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh app
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target brevio-rename -j "$(nproc)"
exec "$build/app/brevio-rename"
