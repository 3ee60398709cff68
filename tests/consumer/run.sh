#!/usr/bin/env bash
# Uses songmeta as other programs do: installed and found with find_package,
# installed and found with pkg-config, and built as a subproject with the Qt
# major version chosen by a plain variable. Each program reads the sample
# songs, prints their titles and saves a tag change.
# Usage: run.sh <source dir> <build dir> <Qt major>
set -euo pipefail
source_dir=$1
build_dir=$2
qt=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect_titles() { # program output
    local out=$2
    for title in "PQ3: Sole di sera" "PQ4: Luna piena" "PQ5: Mare d'inverno" "MIDI: Città vuota" \
                 "MP3: Notte è" "saved: Sole di sera (ok)" "saved: Notte è (ok)"; do
        if ! grep -qF "$title" <<<"$out"; then
            echo "$1: no line '$title' in:"
            echo "$out"
            exit 1
        fi
    done
}

songs() { # folder: a fresh copy of the samples
    mkdir -p "$1"
    cp "$source_dir"/tests/data/songs/sample.* "$1"/
    ls "$1"/sample.*
}

# Only Qt's own libraries of the chosen major may be linked.
check_qt() { # program
    local needed
    needed=$(readelf -d "$1" | grep NEEDED || true)
    local other=$((qt == 5 ? 6 : 5))
    if ! grep -q "libQt${qt}Core" <<<"$needed" || grep -q "libQt${other}" <<<"$needed"; then
        echo "$1 links the wrong Qt:"
        echo "$needed"
        exit 1
    fi
}

cmake --install "$build_dir" --prefix "$work/prefix" --component songmeta >/dev/null

echo "== find_package"
cmake -S "$source_dir/tests/consumer" -B "$work/found" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/found" >/dev/null
check_qt "$work/found/consumer"
expect_titles find_package "$("$work/found/consumer" $(songs "$work/songs-found"))"

echo "== pkg-config"
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
mkdir -p "$work/pc"
# shellcheck disable=SC2046
c++ -std=c++17 -fPIC "$source_dir/tests/consumer/main.cpp" -o "$work/pc/consumer" \
    $(pkg-config --cflags --libs songmeta)
check_qt "$work/pc/consumer"
expect_titles pkg-config "$("$work/pc/consumer" $(songs "$work/songs-pc"))"

echo "== add_subdirectory, BREVIO_QT_MAJOR=$qt as a plain variable"
cmake -S "$source_dir/tests/consumer/subproject" -B "$work/sub" -DBREVIO_SOURCE="$source_dir" \
    -DCONSUMER_QT="$qt" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$work/sub" -j 2 >/dev/null
if grep -q "BREVIO_QT_MAJOR\|BREVIO_BUILD" "$work/sub/CMakeCache.txt"; then
    echo "the subproject wrote to the caller's cache"
    exit 1
fi
grep -q "CMAKE_BUILD_TYPE:STRING=Debug" "$work/sub/CMakeCache.txt" || { echo "build type changed"; exit 1; }
[ ! -e "$work/sub/brevio/app" ] && [ ! -e "$work/sub/brevio/tests" ] || { echo "built more than the library"; exit 1; }
check_qt "$work/sub/consumer"
expect_titles add_subdirectory "$("$work/sub/consumer" $(songs "$work/songs-sub"))"
echo "== shared library"
cmake -S "$source_dir" -B "$work/shared" -DBUILD_SHARED_LIBS=ON -DBREVIO_BUILD_APP=OFF -DBREVIO_BUILD_TESTS=OFF \
    -DBREVIO_QT_MAJOR="$qt" >/dev/null
cmake --build "$work/shared" -j 2 >/dev/null
cmake --install "$work/shared" --prefix "$work/shared-prefix" --component songmeta >/dev/null
library=$(find "$work/shared-prefix" -name 'libsongmeta.so.*.*' | head -1)
objdump -p "$library" | grep -q 'SONAME *libsongmeta.so.0$' || { echo "no SOVERSION on $library"; exit 1; }
# Only the library's public classes are exported, none of its helpers (the
# standard library's templates it instantiates are exported as the standard
# library declares them; a class's own member templates show their return
# type first).
others=$(nm -DC --defined-only "$library" | awk '{ $1 = ""; $2 = ""; print }' | sed 's/^ *//' \
    | grep -vE '^([^ ]+ )?(LzHuff|MetaSong|Mp3Header|PqxFile|PqxHeader|RawMidiFile|SongInfo|SongPrint|FileStamp|SongFile|FolderLock)::' \
    | grep -vE '^(typeinfo|vtable|_init|_fini|std::)' || true)
[ -z "$others" ] || { echo "exported beyond the public API:"; echo "$others"; exit 1; }
cmake -S "$source_dir/tests/consumer" -B "$work/found-shared" -DCMAKE_PREFIX_PATH="$work/shared-prefix" >/dev/null
cmake --build "$work/found-shared" >/dev/null
readelf -d "$work/found-shared/consumer" | grep -q 'libsongmeta.so.0' || { echo "not linked to the shared library"; exit 1; }
expect_titles shared "$("$work/found-shared/consumer" $(songs "$work/songs-shared"))"
echo "4 consumers passed"
