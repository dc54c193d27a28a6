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
# The tests spend nearly all their time waiting: on the simulators' moves, on time-outs they
# provoke, on processes they start (41 of them took 10 s of processor time in 154 s). So two run
# per core (more would starve the sanitizer tree's processor-bound tests, which have time limits
# of their own); TRELVO_TEST_JOBS changes how many.
CTEST_ARGS=(--output-on-failure --no-tests=error -j"${TRELVO_TEST_JOBS:-$((2 * $(nproc)))}" "$@")

# Line tables are all that a failure's report uses, and fuller debug information costs a fifth of
# the compile; on CI's fresh clone nobody opens a debugger, so build/ has only line tables there.
BUILD_ARGS=()
if [[ -n ${CI:-} ]]; then
    BUILD_ARGS=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
fi

trelvo_say "Building build/"
trelvo_configure build "${BUILD_ARGS[@]}"
trelvo_build build
trelvo_say "Running the tests in build/"
ctest --test-dir "$TRELVO_ROOT/build" "${CTEST_ARGS[@]}"

if [[ -n ${TRELVO_SKIP_SANITIZE:-} ]]; then
    trelvo_say "TRELVO_SKIP_SANITIZE is set: the sanitizer tree was not built."
    exit 0
fi

# A Debug tree at -O1: it compiles quickly, the sanitizers still see everything, and the
# fuzz-style tests run several times faster than without optimisation. -g1 keeps the line tables
# that the sanitizers' reports name files and lines from.
trelvo_say "Building build-asan/ (AddressSanitizer, UndefinedBehaviorSanitizer)"
TRELVO_BUILD_TYPE=Debug trelvo_configure build-asan -DTRELVO_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1"
trelvo_build build-asan

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
trelvo_say "Running the tests in build-asan/"
ctest --test-dir "$TRELVO_ROOT/build-asan" "${CTEST_ARGS[@]}"
trelvo_say "All tests passed in both trees."
