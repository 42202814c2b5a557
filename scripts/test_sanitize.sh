#!/usr/bin/env bash
# Builds the unit tests that run outside the server with AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build directory of their own, and runs them.
set -euo pipefail
source "$(dirname "$0")/common.sh"

[ -n "${ORVIK_SKIP_SETUP:-}" ] || bash "$REPO/scripts/setup.sh"
reexec_as_test_user "$@"

build="${ORVIK_BUILD_DIR:-$REPO/build}-sanitize"
cmake -S "$REPO" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVIK_SANITIZE=ON >"$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target unit_tests
cd "$build"
# Only the unit tests are built; the other test programs show up as "_NOT_BUILT".
# Tests of failed allocations ask for impossible sizes: those give null, as without the sanitizer.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --output-on-failure -j "$(nproc)" --timeout 600 -E '_NOT_BUILT$' "$@"
