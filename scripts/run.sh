#!/usr/bin/env bash
# Sets up the machine, builds the project and runs the main job.
set -euo pipefail
source "$(dirname "$0")/common.sh"

[ -n "${ORVIK_SKIP_SETUP:-}" ] || bash "$REPO/scripts/setup.sh"
reexec_as_test_user "$@"

build_project
"$BUILD_DIR/stage/bin/orvik_bootstrap" --show "$(mktemp -d)/cluster"
