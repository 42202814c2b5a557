#!/usr/bin/env bash
# Dry runs of `setup.sh --undo` against records, locale.gen and cluster
# directories of the test's own. They read dpkg and apt's simulation of this
# machine, so they rely on what the set-up installs: postgresql-doc-15 (nothing
# depends on it), googletest (libgtest-dev depends on it) and postgresql-15.
#
# Usage: setup_undo_test.sh CASE SETUP_SH STAGE_DIR
set -euo pipefail

case_name=$1 setup=$2 stage=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvik-undo-test.XXXXXX")
data="$tmp/data"
cleanup() {
    [ ! -f "$data/postmaster.pid" ] || timeout 60 "$stage/bin/orvik_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1
    rm -rf "$tmp"
}
trap cleanup EXIT

export ORVIK_SETUP_RECORD="$tmp/record" ORVIK_SETUP_LOCALE_GEN="$tmp/locale.gen" \
    ORVIK_SETUP_PG_CONF_DIR="$tmp/postgresql"
# A user without processes: the servers of other tests must not stop these dry runs.
export ORVIK_TEST_USER=orvik-undo-test-nobody
mkdir "$tmp/postgresql"

failures=0
check() {
    if ! "$@"; then
        echo "FAILED: $*" >&2
        failures=$((failures + 1))
    fi
}
# has PATTERN / lacks PATTERN: a line of the last output matches it (or none does).
has() { grep -Eq -- "$1" "$tmp/out"; }
lacks() { ! grep -Eq -- "$1" "$tmp/out"; }

# undo EXPECTED_STATUS LINE...: a dry run against a record of these lines.
undo() {
    local expected=$1 status=0
    shift
    printf '# written by the test\n' >"$tmp/record"
    printf '%s\n' "$@" >>"$tmp/record"
    cp "$tmp/record" "$tmp/record.before"
    cp "$tmp/locale.gen" "$tmp/locale.gen.before"
    timeout 300 bash "$setup" --undo --dry-run >"$tmp/out" 2>&1 || status=$?
    echo "--- dry run of: $*"
    cat "$tmp/out"
    check [ "$status" -eq "$expected" ]
    # A dry run changes nothing.
    check cmp -s "$tmp/record" "$tmp/record.before"
    check cmp -s "$tmp/locale.gen" "$tmp/locale.gen.before"
}

case $case_name in
ListsOnlyRecorded)
    # en_US was on before the set-up; de_DE is the set-up's. libpq-dev was there before.
    printf '# de_DE.UTF-8 UTF-8\nde_DE.UTF-8 UTF-8\nen_US.UTF-8 UTF-8\n# sv_SE.UTF-8 UTF-8\n' >"$tmp/locale.gen"
    mkdir "$tmp/work"
    touch "$tmp/orvik-no-main.conf"
    undo 0 "package postgresql-doc-15" "locale de_DE.UTF-8" "file $tmp/orvik-no-main.conf" "workdir $tmp/work"
    check has '^  package postgresql-doc-15: would be removed'
    check has "^  locale de_DE.UTF-8: would be commented out in $tmp/locale.gen"
    check has "^  file $tmp/orvik-no-main.conf: would be removed$"
    check has "^  workdir $tmp/work: would be removed$"
    check lacks 'en_US|libpq-dev|sv_SE|purge|autoremove'
    check [ "$(grep -c '^  ' "$tmp/out")" -eq 4 ]
    check [ -f "$tmp/orvik-no-main.conf" ]
    check [ -d "$tmp/work" ]
    ;;
ReportsWhatIsGone)
    printf '# sv_SE.UTF-8 UTF-8\n' >"$tmp/locale.gen"
    undo 0 "package orvik-undo-test-no-such-package" "dependency orvik-undo-test-no-such-dependency" \
        "locale sv_SE.UTF-8" "user orvik-undo-test-nobody" "file $tmp/gone.conf" "workdir $tmp/gone"
    check has '^  package orvik-undo-test-no-such-package: already gone'
    check has '^  dependency orvik-undo-test-no-such-dependency: already gone'
    check has "^  locale sv_SE.UTF-8: already off in $tmp/locale.gen$"
    check has '^  user orvik-undo-test-nobody: already gone$'
    check has "^  file $tmp/gone.conf: already gone$"
    check has "^  workdir $tmp/gone: already gone$"
    ;;
RefusesTakingUnrecorded)
    : >"$tmp/locale.gen"
    # Removing googletest takes libgtest-dev, which the set-up did not install
    # in this record; postgresql-doc-15 goes alone and is not held back.
    undo 1 "package googletest" "package postgresql-doc-15"
    check has '^  package googletest: left alone: removing it would also remove .*libgtest-dev.*\(not installed by the set-up\)'
    check has '^  package postgresql-doc-15: would be removed'
    # With everything that depends on googletest recorded, all of it goes.
    dependents=$(LC_ALL=C apt-get -s remove googletest 2>/dev/null | awk '$1 == "Remv" && $2 != "googletest" { print $2 }')
    check [ -n "$dependents" ]
    mapfile -t dependent_lines < <(sed 's/^/dependency /' <<<"$dependents")
    undo 0 "package googletest" "${dependent_lines[@]}"
    check has '^  package googletest: would be removed'
    check lacks 'left alone'
    ;;
RefusesServerWithClusters)
    : >"$tmp/locale.gen"
    mkdir -p "$tmp/postgresql/15/main" "$tmp/postgresql/15/other"
    undo 1 "package postgresql-15"
    check has '^  package postgresql-15: left alone: a PostgreSQL server package with clusters \(main, other\)'
    check lacks 'would be removed'
    ;;
RefusesWhileServerRuns)
    # The server must run as the user the undo looks at; it refuses root.
    [ "$(id -u)" -ne 0 ] || { echo "runs only as an unprivileged user"; exit 77; }
    : >"$tmp/locale.gen"
    ORVIK_TEST_USER=$(id -un)
    timeout 300 "$stage/bin/orvik_bootstrap" -N -D "$data" --auth=trust >"$tmp/bootstrap.log" 2>&1 ||
        { cat "$tmp/bootstrap.log" >&2; exit 1; }
    timeout 120 "$stage/bin/orvik_ctl" -D "$data" -l "$tmp/server.log" -w \
        -o "-c listen_addresses='' -c unix_socket_directories='$tmp'" start >/dev/null ||
        { cat "$tmp/server.log" >&2; exit 1; }
    pid=$(head -n 1 "$data/postmaster.pid")
    undo 1 "package postgresql-doc-15"
    check has "^Refused: a server of the user $ORVIK_TEST_USER runs \(processes ([0-9]+ )*$pid( [0-9]+)*\)"
    check lacks 'would be removed'
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "passed"
