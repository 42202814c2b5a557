#!/usr/bin/env bash
# Measures partial_import on a table of about 1.2 GB (two 1 GiB segments) with
# a primary key, against the same base-backup stream read and thrown away by a
# bare libpq client through the same proxy, and against a COPY of the table
# piped into an empty twin with its key. Also gives the importing backend's
# peak memory (VmHWM) for this table and for one a tenth its size, and checks
# that every received file of the table and its key is byte-identical to the
# source's. Where the import's time goes: the import of a one-row table gets the
# same stream and writes next to nothing; the received files' bytes are also
# written alone, 256 KiB a write, as the import writes them, once without and
# once with forcing them to disk (each file, then their directory), as the
# import does before it hands them over.
#
# Usage: scripts/bench_import.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a build directory with stage/, librelgraft staged, the proxy and
#              backup_stream_reader built (default: build, else the build that
#              scripts/run.sh and scripts/test.sh leave in the test user's home)
#   RUNS       rounds of import and bare stream, interleaved (default: 3; the
#              best of each counts); the COPY runs once
#
# Two stand-in clusters: the source, behind orvik_standin_proxy (which takes
# REL_OIDS out of BASE_BACKUP, so the whole cluster streams and the receiver
# filters), and the target. About 8 GB of free disk are needed under TMPDIR.
# Run it as the unprivileged user that owns the build (as root it switches to
# that user).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
bench_setup 3 10 "$@"

psql_bin=$(command -v psql || echo /usr/lib/postgresql/15/bin/psql)
proxy_bin="$build/standin/proxy/orvik_standin_proxy"
reader_bin="$build/tests/extension/backup_stream_reader"
for program in "$proxy_bin" "$reader_bin"; do
  [ -x "$program" ] || { echo "not built: $program" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/orvik-bench-import.XXXXXX")
proxy_pid=
# Every step runs, whatever the one before gave.
cleanup() {
  set +e
  for data in "$work/source" "$work/target"; do
    [ -f "$data/postmaster.pid" ] && timeout 60 "$stage/bin/orvik_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1
  done
  [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

needed_kb=$((8 * 1024 * 1024))
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
[ "$free_kb" -ge "$needed_kb" ] ||
  { echo "$((free_kb / 1024)) MB free under $work; about 8 GB are needed" >&2; exit 1; }

# The source: physical replication over its socket; a backup's checkpoint is
# spread over minutes unless the completion target is 0; no autovacuum, so
# that its files stay as they are once checkpointed.
source_settings="checkpoint_completion_target = 0
wal_level = replica
max_wal_senders = 10
autovacuum = off"
mkdir -p "$work/source-socket" "$work/target-socket" "$work/proxy"
for side in source target; do
  timeout 300 "$stage/bin/orvik_bootstrap" -N -D "$work/$side" --auth=trust >"$work/$side-bootstrap.log" 2>&1 ||
    { cat "$work/$side-bootstrap.log" >&2; exit 1; }
  printf "\nshared_preload_libraries = 'orvik_standin'\nlisten_addresses = ''\n" >>"$work/$side/orvik.conf"
  [ "$side" = target ] || printf "%s\n" "$source_settings" >>"$work/$side/orvik.conf"
  timeout 120 "$stage/bin/orvik_ctl" -D "$work/$side" -l "$work/$side.log" -o "-k $work/$side-socket -p 5432" \
    -w start >/dev/null || { cat "$work/$side.log" >&2; exit 1; }
done

"$proxy_bin" --listen "$work/proxy" --upstream "$work/source-socket" --record "$work/proxy-record" \
  --lifetime 7200 2>"$work/proxy.log" &
proxy_pid=$!
for _ in $(seq 100); do
  [ -S "$work/proxy/.s.PGSQL.5432" ] && break
  sleep 0.1
done
[ -S "$work/proxy/.s.PGSQL.5432" ] || { echo "the proxy did not listen" >&2; cat "$work/proxy.log" >&2; exit 1; }

python3 - "$psql_bin" "$reader_bin" "$work" "$runs" "$(id -un)" <<'PY'
import glob, os, re, subprocess, sys, time

psql, reader, work, runs, user = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
sockets = {"source": f"{work}/source-socket", "target": f"{work}/target-socket"}
proxy_conninfo = f"host={work}/proxy port=5432 user={user} dbname=orvik"
big_rows, small_rows = 8_500_000, 850_000
GiB = 1 << 30

def psql_args(side):
    return [psql, "-h", sockets[side], "-p", "5432", "-U", user, "-d", "orvik", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1"]

def sql(side, text, timeout=3600):
    p = subprocess.run(psql_args(side), input=text, capture_output=True, text=True, timeout=timeout)
    if p.returncode != 0:
        sys.exit(f"psql on the {side} failed: {p.stderr[-3000:]}")
    return p.stdout.splitlines()

def quote(text):
    return "'" + text.replace("'", "''") + "'"

table_sql = "CREATE TABLE {} (id bigint PRIMARY KEY, payload text NOT NULL);"

# ~140 bytes a row with its line pointer: 8.5 million rows give ~1.2 GB of heap.
# "small" is a tenth of it, for the peak memory; "one" has one row: its import
# gets the same stream and writes next to nothing.
print("loading the source ...", flush=True)
started = time.monotonic()
sql("source", f"""
{table_sql.format("big")}
INSERT INTO big SELECT g, repeat(md5(g::text), 3) FROM generate_series(1, {big_rows}) g;
{table_sql.format("small")}
INSERT INTO small SELECT g, repeat(md5(g::text), 3) FROM generate_series(1, {small_rows}) g;
{table_sql.format("one")}
INSERT INTO one VALUES (1, 'one');
VACUUM (FREEZE, ANALYZE) big, small, one;
CHECKPOINT;
""")
heap_bytes, index_bytes = map(int, sql("source",
    "SELECT pg_relation_size('big'), pg_relation_size('big_pkey')")[0].split("|"))
if heap_bytes <= GiB:
    sys.exit(f"the source table has {heap_bytes} bytes: it needs a second segment")
print(f"  {time.monotonic() - started:.0f} s: big has {heap_bytes / 1e9:.2f} GB of heap and "
      f"{index_bytes / 1e9:.2f} GB of key, {big_rows} rows")

sql("target", "CREATE EXTENSION relgraft;\n" +
    "\n".join(table_sql.format(t) for t in ("big", "small", "one", "big_copy")))

def filenode(side, rel):
    return sql(side, f"SELECT pg_relation_filepath({quote(rel)}), pg_relation_filenode({quote(rel)})")[0].split("|")

def status_kb(field):
    return f"substring(pg_read_file('/proc/self/status') from '{field}:\\s*(\\d+) kB')"

def import_table(table):
    """One partial_import in a session of its own: (seconds, VmHWM before, VmHWM after) in kB."""
    statement = f"SELECT partial_import({quote(proxy_conninfo)}, ARRAY[{quote('public.' + table)}])"
    out = sql("target", f"""
SELECT {status_kb('VmHWM')};
SELECT extract(epoch FROM clock_timestamp());
{statement};
SELECT extract(epoch FROM clock_timestamp());
SELECT {status_kb('VmHWM')};
""")
    if len(out) != 5 or out[2] != "0":
        sys.exit(f"unexpected output of the import: {out}")
    return float(out[3]) - float(out[1]), int(out[0]), int(out[4])

def received_files(table):
    """(received file, source file) of every file of the table and its key."""
    pairs = []
    for rel in (table, f"{table}_pkey"):
        local_path, local_node = filenode("target", rel)
        remote_path, remote_node = filenode("source", rel)
        local_dir = os.path.join(work, "target", os.path.dirname(local_path))
        for received in sorted(glob.glob(os.path.join(local_dir, f"t*_{local_node}*"))):
            suffix = re.fullmatch(rf"t\d+_{local_node}(\D.*)?", os.path.basename(received))
            if suffix is None:
                continue
            pairs.append((received, os.path.join(work, "source", remote_path + (suffix.group(1) or ""))))
    return pairs

def check_and_remove(table):
    """Compares the received files with the source's and removes them; their sizes."""
    pairs = received_files(table)
    names = {os.path.basename(s) for _, s in pairs}
    heap = os.path.basename(filenode("source", table)[0])
    if table == "big" and not {heap, heap + ".1"} <= names:
        sys.exit(f"the two heap segments were not both received: {sorted(names)}")
    for received, source in pairs:
        if subprocess.run(["cmp", "-s", received, source]).returncode != 0:
            sys.exit(f"{received} differs from {source}")
    sizes = [os.path.getsize(r) for r, _ in pairs]
    for received, _ in pairs:
        os.remove(received)
    return sizes

def write_alone(sizes, flush):
    """Seconds to write files of these sizes into the target's data directory, 256 KiB a write,
    and with `flush` to force them and their directory to disk."""
    chunk = bytes(range(256)) * 1024
    directory = os.path.join(work, "target", "base")
    started = time.monotonic()
    paths = []
    for n, size in enumerate(sizes):
        paths.append(os.path.join(directory, f"bench_write_{n}"))
        fd = os.open(paths[-1], os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        left = size
        while left > 0:
            left -= os.write(fd, chunk[:min(left, len(chunk))])
        os.close(fd)
    if flush:
        for path in paths:
            fd = os.open(path, os.O_RDWR)
            os.fsync(fd)
            os.close(fd)
        fd = os.open(directory, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
    seconds = time.monotonic() - started
    for path in paths:
        os.remove(path)
    return seconds

def last_sent_command():
    sent = [line.split(" ", 2)[2].rstrip("\n") for line in open(f"{work}/proxy-record") if line.startswith("sent ")]
    if not sent:
        sys.exit("the proxy relayed no base backup")
    return sent[-1]

def bare_stream(command):
    p = subprocess.run([reader, proxy_conninfo, command, "1800"], capture_output=True, text=True, timeout=1900)
    if p.returncode != 0:
        sys.exit(f"backup_stream_reader failed: {p.stderr[-2000:]}")
    values = dict(line.split(" ", 1) for line in p.stdout.splitlines())
    return float(values["seconds"]), int(values["archive_bytes"])

# The machine may be shared: the figures mean little under load.
def load():
    return "/".join(f"{x:.1f}" for x in os.getloadavg())

load_before = load()
print("importing the small table once, for its peak memory ...", flush=True)
_, small_before, small_peak = import_table("small")
small_bytes = sum(check_and_remove("small"))

imports, streams, ones, writes, flushes, peaks = [], [], [], [], [], []
for round in range(1, runs + 1):
    seconds, before, peak = import_table("big")
    sizes = check_and_remove("big")
    stream_seconds, stream_bytes = bare_stream(last_sent_command())
    one_seconds = import_table("one")[0]
    check_and_remove("one")
    write_seconds = write_alone(sizes, flush=False)
    flush_seconds = write_alone(sizes, flush=True)
    imports.append(seconds)
    streams.append(stream_seconds)
    ones.append(one_seconds)
    writes.append(write_seconds)
    flushes.append(flush_seconds)
    peaks.append((before, peak))
    print(f"  round {round} (load {load()}): import {seconds:.2f} s ({len(sizes)} files, {sum(sizes) / 1e9:.2f} GB, byte-identical), "
          f"bare stream {stream_seconds:.2f} s ({stream_bytes / 1e9:.2f} GB), one-row import {one_seconds:.2f} s, "
          f"writing the files alone {write_seconds:.2f} s, writing and flushing them {flush_seconds:.2f} s", flush=True)

print("COPY big TO STDOUT | COPY big_copy FROM STDIN ...", flush=True)
started = time.monotonic()
out = subprocess.Popen(psql_args("source") + ["-c", "COPY big TO STDOUT"], stdout=subprocess.PIPE)
into = subprocess.run(psql_args("target") + ["-c", "COPY big_copy FROM STDIN"], stdin=out.stdout,
                      capture_output=True, text=True, timeout=7200)
out.stdout.close()
if out.wait(timeout=60) != 0 or into.returncode != 0:
    sys.exit(f"the COPY failed: {into.stderr[-2000:]}")
copy_seconds = time.monotonic() - started
copied = int(sql("target", "SELECT count(*) FROM big_copy")[0])
if copied != big_rows:
    sys.exit(f"the COPY gave {copied} rows")

best_import, best_stream, best_one, best_write = min(imports), min(streams), min(ones), min(writes)
best_flush = min(flushes)
before, peak = max(peaks, key=lambda p: p[1])
print()
print(f"table: {heap_bytes / 1e9:.2f} GB heap in 2 segments + {index_bytes / 1e9:.2f} GB key, "
      f"{sum(sizes) / 1e9:.2f} GB received of a {stream_bytes / 1e9:.2f} GB stream; best of {runs} rounds, seconds")
print(f"  import (partial_import through the proxy)    {best_import:8.2f}")
print(f"  bare stream (same BASE_BACKUP, same proxy)   {best_stream:8.2f}   import / stream = {best_import / best_stream:.2f}")
print(f"  writing and flushing the received bytes alone {best_flush:7.2f}   "
      f"import / (stream + that) = {best_import / (best_stream + best_flush):.2f}  (goal <= 1)")
print(f"  COPY TO STDOUT | COPY FROM STDIN, with key   {copy_seconds:8.2f}   COPY / import   = {copy_seconds / best_import:.1f}   (goal >= 5)")
print("where the import's time goes:")
print(f"  import of a one-row table (same stream)      {best_one:8.2f}   one-row / stream = {best_one / best_stream:.2f}  (goal <= 1.2)")
print(f"  writing the received files' bytes alone     {best_write:8.2f}   (import - one-row import = {best_import - best_one:.2f})")
print(f"importing backend's VmHWM: {peak / 1024:.1f} MB (was {before / 1024:.1f} MB before the call); "
      f"for the small table ({small_bytes / 1e6:.0f} MB received): {small_peak / 1024:.1f} MB (was {small_before / 1024:.1f} MB)")
print("every received file of big and big_pkey was byte-identical to the source's, both heap segments included")
print(f"load average (1/5/15 min) before the rounds: {load_before}, after the COPY: {load()}")
PY
