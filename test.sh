#!/usr/bin/env bash
# Installs what is missing, builds Trelvo in build/ and runs every test, then builds build-asan/
# with AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests there too.
# No display is needed. Exits non-zero on the first failure.
#
#   ./test.sh [CTEST-ARGS...]      e.g. ./test.sh -R ConfigFormat
#   TRELVO_SKIP_SANITIZE=1 ./test.sh   skips the sanitizer tree (quicker, for local work)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"

trelvo_install_packages

export QT_QPA_PLATFORM=offscreen
CTEST_ARGS=(--output-on-failure --no-tests=error -j2 "$@")

trelvo_say "Building build/"
trelvo_configure build
trelvo_build build
trelvo_say "Running the tests in build/"
ctest --test-dir "$TRELVO_ROOT/build" "${CTEST_ARGS[@]}"

if [[ -n ${TRELVO_SKIP_SANITIZE:-} ]]; then
    trelvo_say "TRELVO_SKIP_SANITIZE is set: the sanitizer tree was not built."
    exit 0
fi

# A Debug tree at -O1: it compiles quickly, the sanitizers still see everything, and the
# fuzz-style tests run several times faster than without optimisation.
trelvo_say "Building build-asan/ (AddressSanitizer, UndefinedBehaviorSanitizer)"
TRELVO_BUILD_TYPE=Debug trelvo_configure build-asan -DTRELVO_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
trelvo_build build-asan

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
trelvo_say "Running the tests in build-asan/"
ctest --test-dir "$TRELVO_ROOT/build-asan" "${CTEST_ARGS[@]}"
trelvo_say "All tests passed in both trees."
