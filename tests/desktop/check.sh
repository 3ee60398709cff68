#!/usr/bin/env bash
# Installs Brevio Rename into a scratch prefix and checks what a desktop
# reads of it with the desktop's own tools: the menu entry, the AppStream
# data, the song types and the icons; then builds the .deb and has lintian
# look at it.
# Usage: check.sh <source dir> <build dir>
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/usr

fail() { echo "$*"; exit 1; }

cmake --install "$build_dir" --prefix "$prefix" --component app >/dev/null
[ -x "$prefix/bin/brevio-rename" ] || fail "no program in bin/"
[ -x "$prefix/bin/brevio" ] || fail "no brevio command in bin/"
"$prefix/bin/brevio" show "$source_dir/tests/data/songs/sample.pq3" | grep -q "Sole di sera" || fail "brevio does not run"
[ -s "$prefix/share/man/man1/brevio.1.gz" ] || fail "no manual page for brevio"

echo "== desktop entry"
desktop-file-validate "$prefix/share/applications/org.brevio.Rename.desktop"

echo "== AppStream"
appstreamcli validate --no-net "$prefix/share/metainfo/org.brevio.Rename.metainfo.xml"

echo "== song types"
errors=$(XDG_DATA_DIRS="$prefix/share:/usr/share" update-mime-database "$prefix/share/mime" 2>&1 >/dev/null \
    || echo "exit $?")
[ -z "$errors" ] || fail "update-mime-database: $errors"
for type in pq3 pq4 pq5; do
    grep -q "_PQ${type#pq}" "$prefix/share/mime/application/x-$type.xml" 2>/dev/null \
        || grep -q "x-$type" "$prefix/share/mime/magic" 2>/dev/null \
        || fail "no magic for application/x-$type"
    grep -q "application/x-$type:\*\.$type" "$prefix/share/mime/globs" || fail "no glob for .$type"
done

echo "== icons"
for size in 16 22 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/brevio-rename.png
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "no $size px icon"
done
[ -s "$prefix/share/icons/hicolor/scalable/apps/brevio-rename.svg" ] || fail "no scalable icon"

echo "== package"
mkdir -p "$work/package"
(cd "$work/package" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" >/dev/null)
deb=$(ls "$work"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt5widgets5 fonts-liberation qttranslations5-l10n; do
    case "$needed" in
        libqt5*) grep -q "libqt5widgets5\|libqt6widgets6" <<<"$depends" || fail "no Qt in Depends" ;;
        qttranslations5-l10n) grep -q "qttranslations5-l10n\|qt6-translations-l10n" <<<"$depends" || fail "no Qt translations in Depends" ;;
        *) grep -q "$needed" <<<"$depends" || fail "no $needed in Depends" ;;
    esac
done
contents=$(dpkg-deb -c "$deb")
grep -q './usr/bin/brevio-rename$' <<<"$contents" || fail "the package lacks the program"
grep -q './usr/bin/brevio$' <<<"$contents" || fail "the package lacks the brevio command"
if grep -q 'include/brevio\|libsongmeta' <<<"$contents"; then
    fail "the package carries the library's development files"
fi
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "desktop files and package pass"
