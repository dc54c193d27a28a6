#!/usr/bin/env bash
# Installs what is missing, builds Trelvo in build/ and starts it. Arguments go to trelvo:
#   ./run.sh [--app-dir DIR] [--base-dir DIR] [--config FILE]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"

trelvo_install_packages
trelvo_configure build
trelvo_build build trelvo trelvo-cli

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
    trelvo_say "Trelvo is built, but there is no display to show its window on (DISPLAY is not set)."
    trelvo_say "Run it on a virtual display:   xvfb-run -a ./run.sh"
    trelvo_say "or without any window system:  QT_QPA_PLATFORM=offscreen ./run.sh"
    exit 1
fi

exec "$TRELVO_ROOT/build/bin/trelvo" "$@"
