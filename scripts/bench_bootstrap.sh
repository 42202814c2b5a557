#!/usr/bin/env bash
# Measures where the time of a cluster creation goes: orvik_bootstrap's own work
# against the server children it runs (the -V check, the probes, the bootstrap
# and the single-user run), with --no-sync and with the final disk sync.
#
# Usage: scripts/bench_bootstrap.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a build directory with stage/ (default: build, else the build that
#              scripts/run.sh and scripts/test.sh leave in the test user's home)
#   RUNS       runs per mode (default: 5)
#
# Every server child is started through a timing shim that records its wall
# time and CPU time; orvik_bootstrap's own share is the rest. Run it as the
# unprivileged user that owns the build (as root it switches to that user).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
bench_setup 5 50 "$@"

work=$(mktemp -d "${TMPDIR:-/tmp}/orvik-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A private installation: the program, the real server behind the shim, the stage's share.
mkdir -p "$work/install/bin"
cp "$stage/bin/orvik_bootstrap" "$work/install/bin/orvik_bootstrap"
cp "$stage/bin/orvik" "$work/install/bin/orvik.real"
ln -s "$stage/share" "$work/install/share"
# The shim is C, so that its own cost stays far below what it measures.
cat >"$work/shim.c" <<'SHIM'
/* Runs the real server with the same arguments and file descriptors, then
   appends "mode wall user sys" to $ORVIK_BENCH_LOG. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  (void)argc;
  char real[4096];
  snprintf(real, sizeof real, "%s.real", argv[0]);
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    argv[0] = real;
    execv(real, argv);
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0) {}
  clock_gettime(CLOCK_MONOTONIC, &t1);
  const char* path = getenv("ORVIK_BENCH_LOG");
  FILE* log = path ? fopen(path, "a") : NULL;
  if (log) {
    fprintf(log, "%s %.6f %.6f %.6f\n", argc > 1 ? argv[1] : "-",
            (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9,
            ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6, ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6);
    fclose(log);
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
SHIM
cc -O2 -o "$work/install/bin/orvik" "$work/shim.c"

python3 - "$work" "$runs" <<'PY'
import os, shutil, statistics, subprocess, sys, time

work, runs = sys.argv[1], int(sys.argv[2])
program = os.path.join(work, "install/bin/orvik_bootstrap")

def one_run(extra, n):
    data = os.path.join(work, f"data-{n}")
    log = os.path.join(work, f"children-{n}.log")
    env = dict(os.environ, ORVIK_BENCH_LOG=log)
    start = time.monotonic()
    proc = subprocess.Popen([program, "-D", data] + extra, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # The run's own CPU time includes the children it waited for.
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    shutil.rmtree(data, ignore_errors=True)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"orvik_bootstrap failed: {err[-2000:]}")
    child_wall = child_cpu = 0.0
    with open(log) as f:
        for line in f:
            _, w, u, s = line.split()
            child_wall += float(w)
            child_cpu += float(u) + float(s)
    total_cpu = usage.ru_utime + usage.ru_stime
    return wall, child_wall, total_cpu, child_cpu

print(f"{runs} runs per mode; times in seconds, medians over the runs (background load makes outliers)")
print(f"{'mode':<10} {'wall':>8} {'children':>9} {'own':>8} {'own %':>6}   {'cpu':>7} {'children':>9} {'own':>7} {'own %':>6}")
n = 0
for name, extra in (("--no-sync", ["-N"]), ("sync", [])):
    samples = []
    for _ in range(runs):
        n += 1
        wall, cwall, cpu, ccpu = one_run(extra, n)
        samples.append((wall, cwall, wall - cwall, cpu, ccpu, cpu - ccpu))
    wall, cwall, own_wall, cpu, ccpu, own_cpu = (statistics.median(column) for column in zip(*samples))
    print(f"{name:<10} {wall:8.3f} {cwall:9.3f} {own_wall:8.3f} {100 * own_wall / wall:5.1f}%"
          f"   {cpu:7.3f} {ccpu:9.3f} {own_cpu:7.3f} {100 * own_cpu / cpu:5.1f}%")
print("children: the server runs; own: orvik_bootstrap itself (with sync, the flush is its own wall time)")
PY
