#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing.
# Quiet: apt's and dpkg's output is shown only when they fail.
# Usage: scripts/deps.sh [app] [test] [qt6] [bench] [fuzz] [screenshot] [fixtures] [desktop]
set -euo pipefail

packages=(cmake g++ make qtbase5-dev)
for group in "$@"; do
    case "$group" in
        app) packages+=(fonts-liberation qttranslations5-l10n qttools5-dev qttools5-dev-tools) ;;
        test) packages+=(dosfstools fusefat midicsv python3-mutagen fluidsynth fluid-soundfont-gm sox chromium python3) ;;
        fixtures) packages+=(sox lame id3v2 eyed3 python3-mutagen midicsv) ;;
        qt6) packages+=(qt6-base-dev qt6-translations-l10n qt6-tools-dev qt6-l10n-tools) ;;
        desktop) packages+=(desktop-file-utils appstream shared-mime-info gtk-update-icon-cache libglib2.0-bin lintian dpkg-dev file) ;;
        bench) packages+=(libbenchmark-dev libtag1-dev) ;;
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
        # Output goes to the log, so nothing may ask: sudo would drop a
        # plain DEBIAN_FRONTEND, hence env.
        if $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=60 "$@" \
                </dev/null >"$log" 2>&1; then
            rm -f "$log"
            return 0
        fi
        if grep -qiE 'could not get lock|unable to (acquire|lock)|is held by process' "$log" \
                && [ $SECONDS -lt $deadline ]; then
            echo "deps.sh: the package manager is busy; waiting" >&2
            sleep 5
            continue
        fi
        echo "deps.sh: apt-get $1 failed:" >&2
        cat "$log" >&2
        rm -f "$log"
        return 1
    done
}

echo "Installing: ${missing[*]}"
apt_wait update -qq
apt_wait install -y -qq --no-install-recommends "${missing[@]}"
