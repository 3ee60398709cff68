#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless.
# BREVIO_QT_MAJOR=6 builds against Qt 6; BREVIO_SANITIZE=ON adds ASan/UBSan;
# BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

qt=${BREVIO_QT_MAJOR:-5}
sanitize=${BREVIO_SANITIZE:-OFF}
groups=(app test bench desktop)
[ "$qt" = 6 ] && groups+=(qt6)
bash scripts/deps.sh "${groups[@]}"

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBREVIO_QT_MAJOR="$qt" -DBREVIO_SANITIZE="$sanitize" -DBREVIO_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"

export QT_QPA_PLATFORM=offscreen
if [ "$sanitize" = ON ]; then
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
fi
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
