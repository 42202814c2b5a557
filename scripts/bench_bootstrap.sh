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
# The times come from the kernel's process events, recorded with perf: a run
# lasts from orvik_bootstrap's exec until it is gone (its SIGCHLD), a server
# child from its fork until it is gone. Nothing stands between the program and
# its children, so no wrapper's own start-up is counted as the program's. Needs
# root and perf (Debian package linux-perf); the runs themselves are made as the
# user that owns the build.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
bench_locate 5 50 "$@"
[ "$(id -u)" -eq 0 ] || { echo "run as root: the kernel's process events need it" >&2; exit 1; }
command -v perf >/dev/null || { echo "perf is missing (apt-get install linux-perf)" >&2; exit 1; }
owner=$(bench_owner)

work=$(mktemp -d "${TMPDIR:-/tmp}/orvik-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
chown "$owner" "$work"

# The runs, one mode after the other, as the build's owner.
cat >"$work/runs.py" <<'PY'
import os, shutil, subprocess, sys

program, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
# The analysis counts only the runs that descend from this process.
with open(os.path.join(work, "runs.pid"), "w") as f:
    f.write(str(os.getpid()))
for extra in (["-N"], []):
    for _ in range(runs):
        data = os.path.join(work, "data")
        run = subprocess.run([program, "-D", data] + extra, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        shutil.rmtree(data, ignore_errors=True)
        if run.returncode != 0:
            sys.exit("orvik_bootstrap failed: " + run.stderr.decode(errors="replace")[-2000:])
PY

events=sched:sched_process_fork,sched:sched_process_exec,signal:signal_generate
timeout 1800 perf record -q -a -e "$events" -o "$work/events.data" -- \
  runuser -u "$owner" -- python3 "$work/runs.py" "$stage/bin/orvik_bootstrap" "$work" "$runs"
perf script -i "$work/events.data" -F pid,tid,time,event,trace >"$work/events.txt" 2>/dev/null

python3 - "$work/events.txt" "$runs" "$(cat "$work/runs.pid")" <<'PY'
import re, statistics, sys

path, runs, runner = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
line_re = re.compile(r"\s*(\d+)/(\d+)\s+([\d.]+):\s+\w+:(\w+):\s*(.*)")
events = []
# Other processes' names may be in any encoding.
with open(path, errors="replace") as f:
    for line in f:
        m = line_re.match(line)
        if m:
            tgid, tid, t, name, rest = m.groups()
            fields = dict(re.findall(r"(\w+)=(\S+)", rest))
            events.append((float(t), int(tgid), int(tid), name, fields))
events.sort(key=lambda e: e[0])

# Who forked whom, as of the moment of each exec: our runs are those that
# descend from the runner; others may run orvik_bootstrap on the machine meanwhile.
def ours(pid, parent):
    for _ in range(64):
        if pid == runner:
            return True
        if pid not in parent:
            return False
        pid = parent[pid]
    return False

# Each exec of orvik_bootstrap of ours starts a run; everything is read within that run's window.
parent = {}
starts = []
for t, _, _, name, f in events:
    if name == "sched_process_fork":
        parent[int(f["child_pid"])] = int(f["pid"])
    elif (name == "sched_process_exec" and f.get("filename", "").endswith("/orvik_bootstrap")
          and ours(int(f["pid"]), parent)):
        starts.append((t, int(f["pid"])))
if len(starts) != 2 * runs:
    sys.exit(f"expected {2 * runs} runs in the recording, found {len(starts)}")

def measure(start, pid):
    end = None
    threads = {pid}        # the program's own tasks
    family = set()         # the server children and whatever they start
    forks = {}             # child pid -> (fork time, parent task)
    exits = {}
    for t, tgid, tid, name, f in events:
        if t < start:
            continue
        if name == "sched_process_fork":
            parent, child = int(f["pid"]), int(f["child_pid"])
            if parent in threads and tgid == pid:
                forks[child] = (t, parent)
            elif parent in family:
                family.add(child)
        elif name == "sched_process_exec" and int(f["pid"]) in forks:
            family.add(int(f["pid"]))
        elif name == "signal_generate" and f.get("sig") == "17":
            # SIGCHLD goes out once the task has been torn down, when its parent can reap it.
            exits.setdefault(tgid, t)
            if tgid == pid:
                end = t
                break
        # A task of the program's own process is one of its threads.
        if tgid == pid:
            threads.add(tid)
            family.discard(tid)
    if end is None:
        sys.exit(f"no exit of orvik_bootstrap {pid} in the recording")
    children = [(forks[c][0], exits[c]) for c in forks if c in family and c in exits]
    if len(children) != 5:
        sys.exit(f"expected 5 server children of orvik_bootstrap {pid}, found {len(children)}")
    wall = end - start
    child_wall = sum(e - s for s, e in children)
    return wall, child_wall

print(f"{runs} runs per mode; times in seconds, medians over the runs (background load makes outliers)")
print(f"{'mode':<10} {'wall':>8} {'children':>9} {'own':>8} {'own %':>6}")
for index, name in enumerate(("--no-sync", "sync")):
    samples = []
    for start, pid in starts[index * runs:(index + 1) * runs]:
        wall, child_wall = measure(start, pid)
        samples.append((wall, child_wall, wall - child_wall, (wall - child_wall) / wall))
    wall, child_wall, own, share = (statistics.median(column) for column in zip(*samples))
    print(f"{name:<10} {wall:8.3f} {child_wall:9.3f} {own:8.3f} {100 * share:5.1f}%")
print("children: the server runs, from fork until they are gone; own: orvik_bootstrap itself")
print("(with sync, the flush is its own)")
PY
