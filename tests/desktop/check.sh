#!/usr/bin/env bash
# Installs Brevio Rename and Brevio Tags into scratch prefixes and checks what a desktop
# reads of it with the desktop's own tools: the menu entry, the AppStream
# data, the song types (through the MIME database the install built in the
# prefix) and the icons; that uninstall leaves a prefix as it found it; then
# builds the .deb and has lintian look at it.
# Usage: check.sh <source dir> <build dir>
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
prefix=$work/usr

fail() { echo "$*"; exit 1; }

# Installs and uninstall go through the build's manifests: a developer's own
# install from this build is set aside meanwhile, and put back.
build_records() {
    find "$build_dir" -maxdepth 1 \( -name 'install_manifest*.txt' -o -name 'install_root*.txt' \) "$@"
}
mkdir "$work/records"
build_records -exec mv -t "$work/records" {} +
restore() {
    build_records -delete
    find "$work/records" -type f -exec mv -t "$build_dir" {} +
    rm -rf "$work"
}
trap restore EXIT

install_app() { # prefix; a warning (a bad MIME package, a failing cache tool) fails too
    local errors
    errors=$(XDG_DATA_DIRS="$1/share:/usr/share" cmake --install "$build_dir" --prefix "$1" --component app 2>&1 >/dev/null) \
        || fail "install into $1 failed: $errors"
    [ -z "$errors" ] || fail "install into $1 warned: $errors"
}

content_type() { # prefix file: the type a desktop sees with that prefix's data alone
    XDG_DATA_DIRS="$1/share" XDG_DATA_HOME="$work/no-home" gio info -a standard::content-type "$2" \
        | sed -n 's/^ *standard::content-type: //p'
}

listing() { { find "$1" 2>/dev/null || true; } | sort; }

install_app "$prefix"
[ -x "$prefix/bin/brevio-rename" ] || fail "no program in bin/"
[ -x "$prefix/bin/brevio" ] || fail "no brevio command in bin/"
[ -x "$prefix/bin/brevio-tags" ] || fail "no brevio-tags in bin/"
"$prefix/bin/brevio-tags" --version | grep -q "^brevio-tags " || fail "brevio-tags does not run"
for language in en it; do
    [ -s "$prefix/share/brevio-tags/translations/brevio-tags_$language.qm" ] || fail "no $language texts for brevio-tags"
done
[ -s "$prefix/share/man/man1/brevio-tags.1.gz" ] || fail "no manual page for brevio-tags"
"$prefix/bin/brevio" show "$source_dir/tests/data/songs/sample.pq3" | grep -q "Sole di sera" || fail "brevio does not run"
[ -s "$prefix/share/man/man1/brevio.1.gz" ] || fail "no manual page for brevio"
for doc in cli.md library.md tags.md; do
    cmp -s "$source_dir/docs/$doc" "$prefix/share/doc/brevio-rename/$doc" || fail "no $doc in share/doc/brevio-rename"
done

echo "== desktop entry"
for app in Rename Tags; do
    desktop-file-validate "$prefix/share/applications/org.brevio.$app.desktop"
done

echo "== AppStream"
for app in Rename Tags; do
    appstreamcli validate --no-net "$prefix/share/metainfo/org.brevio.$app.metainfo.xml"
done

echo "== song types"
# Resolved by name and, for a copy without one, by content, through the
# database the install made: nothing here runs update-mime-database.
mkdir "$work/songs"
for type in pq3 pq4 pq5; do
    grep -q "application/x-$type:\*\.$type$" "$prefix/share/mime/globs2" || fail "no glob for .$type"
    grep -qa "application/x-$type" "$prefix/share/mime/magic" || fail "no magic for application/x-$type"
    grep -q "^application/x-$type=.*org\.brevio\.Rename\.desktop" "$prefix/share/applications/mimeinfo.cache" \
        || fail "the desktop database does not offer Brevio Rename for application/x-$type"
    cp "$source_dir/tests/data/songs/sample.$type" "$work/songs/song.$type"
    cp "$source_dir/tests/data/songs/sample.$type" "$work/songs/$type-song"
    for song in "song.$type" "$type-song"; do
        found=$(content_type "$prefix" "$work/songs/$song")
        [ "$found" = "application/x-$type" ] || fail "$song is '$found' to a desktop, not application/x-$type"
    done
done

echo "== icons"
for program in brevio-rename brevio-tags; do
    for size in 16 22 24 32 48 64 128 256; do
        icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$program.png
        file "$icon" | grep -q "PNG image data, $size x $size" || fail "no $size px icon of $program"
    done
    [ -s "$prefix/share/icons/hicolor/scalable/apps/$program.svg" ] || fail "no scalable icon of $program"
done
[ -s "$prefix/share/icons/hicolor/icon-theme.cache" ] || fail "the install made no icon cache"

echo "== uninstall"
# Another program's files in a prefix, with the caches made for them.
lived_in() { # prefix
    mkdir -p "$1/bin" "$1/share/applications" "$1/share/mime/packages" "$1/share/icons/hicolor/48x48/apps" \
        "$1/share/man/man1" "$1/share/doc/other"
    printf '#!/bin/sh\n' >"$1/bin/other"
    printf 'other\n' >"$1/share/doc/other/README"
    printf '.TH OTHER 1\n' >"$1/share/man/man1/other.1"
    printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other %%f\nMimeType=application/x-other-song;\n' \
        >"$1/share/applications/other.desktop"
    cat >"$1/share/mime/packages/other.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-other-song">
    <comment>Other song</comment>
    <glob pattern="*.oth"/>
  </mime-type>
</mime-info>
EOF
    cp "$source_dir/resources/icons/hicolor/48x48/apps/brevio-rename.png" "$1/share/icons/hicolor/48x48/apps/other.png"
    update-mime-database "$1/share/mime" 2>/dev/null
    update-desktop-database -q "$1/share/applications"
    gtk-update-icon-cache -q -t -f "$1/share/icons/hicolor"
}
uninstall_leaves() { # prefix, its listing before the install
    XDG_DATA_DIRS="$1/share:/usr/share" cmake --build "$build_dir" --target uninstall >/dev/null \
        || fail "uninstall from $1 failed"
    local after
    after=$(listing "$1")
    [ "$after" = "$2" ] || fail "uninstall left $1 other than before the install:"$'\n'"$(diff <(echo "$2") <(echo "$after"))"
}

uninstall_leaves "$prefix" ""
out=$(cmake --build "$build_dir" --target uninstall 2>&1) && fail "a second uninstall passed"
grep -q "nothing installed from this build" <<<"$out" || fail "a second uninstall says: $out"

printf 'OTH\0\1' >"$work/songs/song.oth"
for state in empty lived-in; do
    other=$work/$state/usr
    mkdir -p "$other"
    [ "$state" = empty ] || lived_in "$other"
    before=$(listing "$other")
    install_app "$other"
    [ "$(content_type "$other" "$work/songs/song.pq3")" = application/x-pq3 ] || fail "no song types in a $state prefix"
    uninstall_leaves "$other" "$before"
    if [ "$state" = lived-in ]; then
        [ "$(content_type "$other" "$work/songs/song.oth")" = application/x-other-song ] \
            || fail "uninstall lost another program's type"
        [ "$(content_type "$other" "$work/songs/song.pq3")" != application/x-pq3 ] \
            || fail "the MIME database still knows application/x-pq3 after uninstall"
        ! grep -q "x-pq3" "$other/share/applications/mimeinfo.cache" \
            || fail "the desktop database still offers Brevio Rename after uninstall"
    fi
done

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
for file in bin/brevio-tags share/applications/org.brevio.Tags.desktop share/metainfo/org.brevio.Tags.metainfo.xml \
        share/icons/hicolor/48x48/apps/brevio-tags.png share/brevio-tags/translations/brevio-tags_it.qm \
        share/man/man1/brevio-tags.1.gz; do
    grep -q "./usr/$file$" <<<"$contents" || fail "the package lacks $file"
done
for doc in cli.md library.md tags.md; do
    grep -q "./usr/share/doc/brevio-rename/$doc$" <<<"$contents" || fail "the package lacks $doc"
done
if grep -q 'include/brevio\|libsongmeta' <<<"$contents"; then
    fail "the package carries the library's development files"
fi
# The system's caches are the triggers' to rebuild, not the package's to carry.
if grep -qE 'mime\.cache|/mime/(globs2?|magic)$|mimeinfo\.cache|icon-theme\.cache' <<<"$contents"; then
    fail "the package carries a desktop cache"
fi
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "desktop files and package pass"
