#!/usr/bin/env bash
# Builds the Debian package of Trelvo: installs what is missing (as root), builds the programs in
# build/, packs them with CPack (the dependencies come from dpkg-shlibdeps) and leaves
# trelvo_VERSION_ARCH.deb in the top folder of the source tree.
#
#   scripts/build-deb.sh
#   sudo apt install ./trelvo_*.deb
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

trelvo_install_packages
trelvo_configure build
trelvo_build build trelvo trelvo-cli trelvo-sim ExcelHelper trelvo-rz60sim trelvo-package-files
rm -f "$TRELVO_ROOT"/build/package/trelvo_*.deb
(cd "$TRELVO_ROOT/build" && cpack -G DEB)
deb=$(ls "$TRELVO_ROOT"/build/package/trelvo_*.deb)
cp "$deb" "$TRELVO_ROOT/"
trelvo_say "Built $(basename "$deb"). Install it with: sudo apt install ./$(basename "$deb")"
