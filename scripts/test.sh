#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite.
set -euo pipefail
source "$(dirname "$0")/common.sh"

[ -n "${ORVIK_SKIP_SETUP:-}" ] || bash "$REPO/scripts/setup.sh"
reexec_as_test_user "$@"

build_project
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 1500 "$@"
