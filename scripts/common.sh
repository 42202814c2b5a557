# Shared by test.sh and run.sh: set-up, and the build as the unprivileged user.
# The server refuses to run as root, so when we are root the sources are copied
# to a directory that the test user owns and everything after set-up runs as that user.

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$REPO/scripts/setup_record.sh"
export ORVIK_TEST_USER="$TEST_USER"

# Re-runs the calling script as the test user on a private copy of the sources.
# Does nothing when we are not root.
reexec_as_test_user() {
    [ "$(id -u)" -eq 0 ] || return 0
    local home work
    home=$(getent passwd "$TEST_USER" | cut -d: -f6)
    # Separate work directories let several checkouts build and test at once.
    work="${ORVIK_WORK_DIR:-$home/orvik-work}"
    # The set-up's undo removes what this creates: the outermost directory that is new.
    local new="" dir="$work"
    while [ ! -e "$dir" ]; do
        new=$dir
        dir=$(dirname "$dir")
    done
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
    [ -z "$new" ] || record_add workdir "$(cd "$new" && pwd)"
    rm -rf "$work/src"
    mkdir -p "$work/src"
    tar -C "$REPO" --exclude='./build' --exclude='./build-*' --exclude='./.git' -cf - . | tar -C "$work/src" -xf -
    chown -R "$TEST_USER:" "$work"
    # The checkout may sit where the test user cannot read (root's home); the
    # server's client programs would then complain on every start that they
    # cannot return to it.
    cd "$work"
    exec runuser -u "$TEST_USER" -- env HOME="$home" ORVIK_BUILD_DIR="$work/build" \
        ORVIK_SKIP_SETUP=1 bash "$work/src/scripts/$(basename "$0")" "$@"
}

build_project() {
    local build="${ORVIK_BUILD_DIR:-$REPO/build}"
    cmake -S "$REPO" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 \
        || { cat "$build.configure.log"; return 1; }
    # Explicit: a caller that tests the result turns set -e off in here.
    cmake --build "$build" -j "$(nproc)" || return 1
    BUILD_DIR="$build"
}
