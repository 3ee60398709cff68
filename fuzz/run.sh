#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of
# seconds (default 300); FUZZ_TARGETS picks some of them. Findings land in
# fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}

bash scripts/deps.sh fuzz
build=build-fuzz
CXX=clang++ CC=clang cmake -S . -B "$build" -DBREVIO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

status=0
targets=${FUZZ_TARGETS:-fuzz_lzhuff fuzz_pqxheader fuzz_rawmidifile fuzz_mp3header fuzz_songfile}
for target in $targets; do
    corpus=fuzz/corpus/$target
    mkdir -p "$corpus" fuzz/artifacts
    # Seeds: small valid inputs the fuzzer starts from.
    seeds=()
    [ -d "fuzz/seeds/$target" ] && seeds+=("fuzz/seeds/$target")
    [ "$target" = fuzz_mp3header ] && seeds+=(tests/data/mp3)
    echo "== $target for ${seconds}s"
    if ! "$build/fuzz/$target" "$corpus" "${seeds[@]}" -max_total_time="$seconds" -max_len=70000 \
            -rss_limit_mb=2048 -malloc_limit_mb=256 -timeout=10 -print_final_stats=1 -artifact_prefix=fuzz/artifacts/"$target"- \
            2> "fuzz/artifacts/$target.log"; then
        echo "$target found a problem; see fuzz/artifacts/$target.log"
        status=1
    fi
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb|cov:' "fuzz/artifacts/$target.log" | tail -3
done
exit $status
