# Shared by the benchmark scripts: finds the build, checks RUNS and, as root,
# re-runs the calling script as the unprivileged user that owns the build.
# Usage: bench_setup DEFAULT_RUNS MAX_RUNS [BUILD_DIR] [RUNS]; sets build, runs,
# stage and sources (the source tree the build was made from).
# bench_locate takes the same arguments and does all but the switch of user.

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bench_setup() {
  bench_locate "$@"
  if [ "$(id -u)" -eq 0 ]; then
    local owner
    owner=$(bench_owner) || exit 1
    # The checkout may be private to root: the user runs the script of the
    # build's own sources (run.sh and test.sh copy them where it can read them).
    local script
    script="$sources/scripts/$(basename "$0")"
    [ -f "$script" ] || { echo "no $script: the build's sources are gone" >&2; exit 1; }
    cd "$build" || exit 1
    exec runuser -u "$owner" -- env HOME="$(getent passwd "$owner" | cut -d: -f6)" bash "$script" "$build" "$runs"
  fi
}

# The user that owns the build; the server refuses root.
bench_owner() {
  local owner
  owner=$(stat -c %U "$build")
  [ "$owner" != root ] || { echo "the build directory belongs to root; the server refuses root" >&2; exit 1; }
  echo "$owner"
}

bench_locate() {
  local default_runs=$1 max_runs=$2
  shift 2
  local default_build="$REPO/build" home
  if [ ! -d "$default_build/stage" ]; then
    home=$(getent passwd "${ORVIK_TEST_USER:-orviktest}" | cut -d: -f6 || true)
    [ -z "$home" ] || default_build="${ORVIK_WORK_DIR:-$home/orvik-work}/build"
  fi
  build=$(cd "${1:-$default_build}" && pwd)
  runs=${2:-$default_runs}
  stage="$build/stage"
  [ -x "$stage/bin/orvik_bootstrap" ] || { echo "no stand-in installation in $stage" >&2; exit 1; }
  sources=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
  [ -n "$sources" ] || { echo "$build/CMakeCache.txt does not name the build's sources" >&2; exit 1; }
  case $runs in ''|*[!0-9]*) echo "RUNS must be a number" >&2; exit 1 ;; esac
  [ "$runs" -ge 1 ] && [ "$runs" -le "$max_runs" ] || { echo "RUNS must be 1 to $max_runs" >&2; exit 1; }
}
