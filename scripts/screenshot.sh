#!/usr/bin/env bash
# Takes docs/screenshot.png: the real window on a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh app screenshot
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target brevio-rename -j "$(nproc)"

display=:97
Xvfb "$display" -screen 0 800x880x24 -nolisten tcp &
xvfb=$!
trap 'kill "$app" "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/app/brevio-rename" &
app=$!
sleep 2
mkdir -p docs
DISPLAY=$display import -window root -crop 750x830+0+0 +repage docs/screenshot.png
echo "docs/screenshot.png written"
