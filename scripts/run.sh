#!/usr/bin/env bash
# Sets up the machine, builds the project and runs the main job: creates a
# cluster with orvik_bootstrap of the stand-in installation, starts it with
# orvik_ctl, runs one query and stops it again.
set -euo pipefail
source "$(dirname "$0")/common.sh"

[ -n "${ORVIK_SKIP_SETUP:-}" ] || bash "$REPO/scripts/setup.sh"
reexec_as_test_user "$@"

build_project
stage="$BUILD_DIR/stage"
psql="$(pg_config --bindir)/psql"
[ -x "$psql" ] || psql=psql

work=$(mktemp -d "${TMPDIR:-/tmp}/orvik-run.XXXXXX")
data="$work/cluster"
sock="$work/socket"
mkdir "$sock"
stop_server() {
    [ -f "$data/postmaster.pid" ] || return 0
    "$stage/bin/orvik_ctl" stop -D "$data" -m fast -w -t 60 >/dev/null 2>&1 ||
        "$stage/bin/orvik_ctl" stop -D "$data" -m immediate -w -t 60 >/dev/null 2>&1 || true
}
trap 'stop_server; rm -rf "$work"' EXIT

"$stage/bin/orvik_bootstrap" -D "$data"

# A private socket directory and no TCP, so that nothing else on the machine is in the way.
if ! "$stage/bin/orvik_ctl" start -D "$data" -l "$work/server.log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$sock'"; then
    cat "$work/server.log" >&2
    exit 1
fi

"$psql" -X -h "$sock" -d orvik -c \
    "SELECT datname, oid FROM pg_database ORDER BY oid"

"$stage/bin/orvik_ctl" stop -D "$data" -m fast -w -t 60
