#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing.
# Usage: scripts/deps.sh [app] [test] [qt6] [bench] [fuzz] [screenshot] [fixtures]
set -euo pipefail

packages=(cmake g++ make qtbase5-dev)
for group in "$@"; do
    case "$group" in
        app) packages+=(fonts-liberation) ;;
        test) packages+=(dosfstools fusefat midicsv python3-mutagen) ;;
        fixtures) packages+=(sox lame id3v2 eyed3 python3-mutagen midicsv) ;;
        qt6) packages+=(qt6-base-dev) ;;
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
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
