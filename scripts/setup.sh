#!/usr/bin/env bash
# Shared steps of ./run.sh and ./test.sh: install the Debian packages that are missing, then
# configure and build a tree with CMake and Ninja.
#
# Sourced by both commands. Run on its own it does the set-up of build/ and nothing else:
#   scripts/setup.sh
#
# Settings from the environment:
#   TRELVO_BUILD_TYPE   build type of a new build/ tree (RelWithDebInfo)
#   TRELVO_JOBS         parallel compile jobs (number of processors)

TRELVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TRELVO_PACKAGE_LIST="$TRELVO_ROOT/scripts/debian-packages.txt"

# Messages carry the seconds since the command started.
trelvo_say() { printf '[trelvo %4ds] %s\n' "$SECONDS" "$*" >&2; }

# The packages of scripts/debian-packages.txt, without comments and blank lines.
trelvo_required_packages() {
    sed -e 's/#.*//' -e 's/[[:space:]]//g' "$TRELVO_PACKAGE_LIST" | grep -v '^$'
}

# Prints the required packages that dpkg does not list as installed, one per line.
trelvo_missing_packages() {
    local p status
    for p in $(trelvo_required_packages); do
        status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
        [[ $status == ii* ]] || printf '%s\n' "$p"
    done
}

# Installs what is missing (as root), or prints the one line that would (otherwise) and fails.
trelvo_install_packages() {
    if ! command -v dpkg-query >/dev/null 2>&1; then
        trelvo_say "dpkg-query not found: this is not a Debian system. Install the equivalents of"
        trelvo_say "$(trelvo_required_packages | tr '\n' ' ')"
        trelvo_say "yourself; going on with what is there."
        return 0
    fi
    local missing
    mapfile -t missing < <(trelvo_missing_packages)
    if ((${#missing[@]} == 0)); then
        return 0
    fi
    if ((EUID != 0)); then
        trelvo_say "These Debian packages are missing: ${missing[*]}"
        trelvo_say "Install them with this command, then run this script again:"
        printf 'sudo apt-get install -y %s\n' "${missing[*]}"
        return 1
    fi
    trelvo_say "Installing missing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y "${missing[@]}" </dev/null
    mapfile -t missing < <(trelvo_missing_packages)
    if ((${#missing[@]} != 0)); then
        trelvo_say "Still missing after apt-get: ${missing[*]}"
        return 1
    fi
}

# trelvo_configure DIR [CMAKE-ARGS...]: configures DIR (relative to the project folder) once;
# later calls keep the generator and build type the tree was made with.
trelvo_configure() {
    local dir="$TRELVO_ROOT/$1"
    shift
    local args=(-S "$TRELVO_ROOT" -B "$dir")
    if [[ ! -f $dir/CMakeCache.txt ]]; then
        args+=(-G Ninja "-DCMAKE_BUILD_TYPE=${TRELVO_BUILD_TYPE:-RelWithDebInfo}")
    fi
    cmake "${args[@]}" "$@"
}

# trelvo_build DIR [TARGET...]: builds DIR, all targets unless some are named.
trelvo_build() {
    local dir="$TRELVO_ROOT/$1"
    shift
    local targets=()
    if (($# > 0)); then
        targets=(--target "$@")
    fi
    cmake --build "$dir" --parallel "${TRELVO_JOBS:-$(nproc)}" "${targets[@]}"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    set -euo pipefail
    trelvo_install_packages
    trelvo_configure build
    trelvo_build build
fi
