#!/usr/bin/env bash
# Makes the manual's pictures from the build: builds trelvo, takes a picture of every window on a
# fresh demo set-up (trelvo --screenshots, no display needed) and puts those the manual shows
# into docs/manual/images/. Fails when the manual shows a window the program made no picture of.
#
#   scripts/manual-screenshots.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

trelvo_install_packages
trelvo_configure build
trelvo_build build trelvo trelvo-sim

# A home of its own: the demo set-up starts as it ships, whatever was saved in the user's. Its
# name shows in the pictures (the demo's folder), so it is the same every time: pictures made
# again change only where the windows did.
work=/tmp/trelvo-manual
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/shots"
HOME="$work/home" XDG_DATA_HOME= XDG_CONFIG_HOME= QT_QPA_PLATFORM=offscreen \
    "$TRELVO_ROOT/build/bin/trelvo" --screenshots "$work/shots"

manual="$TRELVO_ROOT/docs/manual/manual.md"
images="$TRELVO_ROOT/docs/manual/images"
mkdir -p "$images"
rm -f "$images"/*.png
status=0
for name in $(grep -o 'images/[A-Za-z0-9_-]*\.png' "$manual" | sort -u | sed 's|images/||'); do
    if [[ -f $work/shots/$name ]]; then
        cp "$work/shots/$name" "$images/$name"
    else
        trelvo_say "The manual shows $name, but trelvo made no such picture."
        status=1
    fi
done
trelvo_say "Pictures of the manual in docs/manual/images: $(ls "$images" | wc -l)"
exit $status
