#!/usr/bin/env bash
# Installs what is missing, builds Trelvo in build/ and starts it on its simulated controllers.
# Arguments, when given, go to trelvo instead:
#   ./run.sh [--demo] [--app-dir DIR] [--base-dir DIR] [--config FILE] [--port COMn=PATH]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"

trelvo_install_packages
trelvo_configure build
trelvo_build build trelvo trelvo-cli trelvo-sim

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
    trelvo_say "Trelvo is built, but there is no display to show its window on (DISPLAY is not set)."
    trelvo_say "Run it on a virtual display:   xvfb-run -a ./run.sh"
    trelvo_say "or without any window system:  QT_QPA_PLATFORM=offscreen ./run.sh"
    exit 1
fi

# Without arguments Trelvo starts on its two built-in simulated controllers (demo mode).
if [[ $# -eq 0 ]]; then
    set -- --demo
fi
exec "$TRELVO_ROOT/build/bin/trelvo" "$@"
