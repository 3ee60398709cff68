#!/usr/bin/env bash
# Takes docs/tags.png and docs/tags-it.png: Brevio Tags on a virtual X
# display, in English and in Italian, showing a copy of the sample songs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh app screenshot
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target brevio-tags -j 2

songs=$(mktemp -d)
cp tests/data/songs/* "$songs/"
display=:96
Xvfb "$display" -screen 0 1100x640x24 -nolisten tcp &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$songs"' EXIT
sleep 1
mkdir -p docs
for shot in en_US:tags it_IT:tags-it; do
    DISPLAY=$display QT_QPA_PLATFORM=xcb LANG=${shot%%:*}.UTF-8 LC_ALL=${shot%%:*}.UTF-8 \
        XDG_STATE_HOME="$songs/.state" "$build/tags/brevio-tags" "$songs" &
    app=$!
    sleep 3
    DISPLAY=$display import -window root -crop 1100x640+0+0 +repage "docs/${shot##*:}.png"
    kill "$app"
    wait "$app" 2>/dev/null || true
    echo "docs/${shot##*:}.png written"
done
