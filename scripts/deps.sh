#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing.
# Usage: scripts/deps.sh [app] [test] [qt6] [bench] [fuzz] [screenshot] [fixtures] [desktop]
set -euo pipefail

packages=(cmake g++ make qtbase5-dev)
for group in "$@"; do
    case "$group" in
        app) packages+=(fonts-liberation qttranslations5-l10n) ;;
        test) packages+=(dosfstools fusefat midicsv python3-mutagen) ;;
        fixtures) packages+=(sox lame id3v2 eyed3 python3-mutagen midicsv) ;;
        qt6) packages+=(qt6-base-dev qt6-translations-l10n) ;;
        desktop) packages+=(desktop-file-utils appstream shared-mime-info lintian dpkg-dev file) ;;
        bench) packages+=(libbenchmark-dev) ;;
        fuzz) packages+=(clang libclang-rt-dev) ;;
        screenshot) packages+=(xvfb imagemagick) ;;
        *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Another install may hold the package manager's lock: wait for it (up to
# five minutes) instead of failing at once.
apt_wait() {
    local deadline=$((SECONDS + 300)) log
    log=$(mktemp)
    while true; do
        if DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=60 "$@" 2>"$log"; then
            rm -f "$log"
            return 0
        fi
        if grep -qiE 'could not get lock|unable to (acquire|lock)|is held by process' "$log" \
                && [ $SECONDS -lt $deadline ]; then
            echo "deps.sh: the package manager is busy; waiting" >&2
            sleep 5
            continue
        fi
        cat "$log" >&2
        rm -f "$log"
        return 1
    done
}

echo "Installing: ${missing[*]}"
apt_wait update -qq
apt_wait install -y -qq --no-install-recommends "${missing[@]}"
