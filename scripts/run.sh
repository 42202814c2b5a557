#!/usr/bin/env bash
# Sets up the machine, builds the project and runs the main job, which shows
# both programs: two clusters made by orvik_bootstrap of the stand-in
# installation, table_script of a table, a partial_import of that table from
# one cluster into the other with what the server was handed, and one refusal.
# Servers, relay and temporary files are gone when it ends, however it ends.
set -euo pipefail
source "$(dirname "$0")/common.sh"

[ -n "${ORVIK_SKIP_SETUP:-}" ] || bash "$REPO/scripts/setup.sh"
reexec_as_test_user "$@"

# The build's percentage, read from its output: on one line that changes on a
# terminal, else a line at every tenth, so that a long first build shows it moves.
show_build_progress() {
  local line percent shown=-1 step=10
  [ -t 1 ] && step=1
  while IFS= read -r line; do
    [[ $line =~ ^\[\ *([0-9]+)%\] ]] || continue
    percent=${BASH_REMATCH[1]}
    ((percent / step * step > shown)) || continue
    shown=$((percent / step * step))
    if [ -t 1 ]; then printf '\r  built %3d%%' "$percent"; else echo "  built $percent%"; fi
  done
  if [ -t 1 ] && [ "$shown" -ge 0 ]; then echo; fi
}

build_dir="${ORVIK_BUILD_DIR:-$REPO/build}"
echo "Building in $build_dir (several minutes the first time; the output goes to build.log there)"
mkdir -p "$build_dir"
if ! build_project 2>&1 | tee "$build_dir/build.log" | show_build_progress; then
  tail -n 40 "$build_dir/build.log" >&2
  exit 1
fi
# build_project ran in the pipeline's subshell.
BUILD_DIR=$build_dir
stage="$BUILD_DIR/stage"
proxy="$BUILD_DIR/standin/proxy/orvik_standin_proxy"
psql="$(pg_config --bindir)/psql"
[ -x "$psql" ] || psql=psql

work=$(mktemp -d "${TMPDIR:-/tmp}/orvik-run.XXXXXX")
relay_pid=
starting=

# Every step runs, whatever the one before gave; a second Ctrl-C does not cut it short.
cleanup() {
  trap '' INT TERM HUP
  set +e
  if [ -n "$relay_pid" ]; then
    kill "$relay_pid" 2>/dev/null
    wait "$relay_pid" 2>/dev/null
  fi
  # A start cut short may leave a server that writes its pid file a moment later.
  local n
  for ((n = 0; n < 30; n++)); do
    [ -n "$starting" ] && [ ! -f "$starting/postmaster.pid" ] || break
    sleep 0.1
  done
  for side in source target; do
    [ -f "$work/$side/postmaster.pid" ] || continue
    timeout 60 "$stage/bin/orvik_ctl" stop -D "$work/$side" -m immediate -w -t 50 >/dev/null 2>&1
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

step() { printf '\n== %s\n' "$*"; }

# psql SIDE [psql arguments...]: a session of the orvik database on one side.
sql() {
  local side=$1
  shift
  timeout 300 "$psql" -X -q -v ON_ERROR_STOP=1 -h "$work/$side-socket" -d orvik "$@"
}

# The source serves base backups to the relay over its socket; the backup's
# checkpoint is immediate; no autovacuum, so that the table's files stay as
# the backup sent them.
source_settings="wal_level = replica
max_wal_senders = 10
checkpoint_completion_target = 0
autovacuum = off"

start_cluster() {
  local side=$1
  mkdir "$work/$side-socket"
  if ! timeout 300 "$stage/bin/orvik_bootstrap" -D "$work/$side" --auth=trust >"$work/$side-bootstrap.log" 2>&1; then
    cat "$work/$side-bootstrap.log" >&2
    return 1
  fi
  printf "\nshared_preload_libraries = 'orvik_standin'\n" >>"$work/$side/orvik.conf"
  [ "$side" = target ] || printf '%s\n' "$source_settings" >>"$work/$side/orvik.conf"
  starting="$work/$side"
  # A private socket directory and no TCP, so that nothing else on the machine is in the way.
  if ! timeout 120 "$stage/bin/orvik_ctl" start -D "$work/$side" -l "$work/$side.log" -w -t 60 \
      -o "-c listen_addresses='' -c unix_socket_directories='$work/$side-socket'" >/dev/null; then
    cat "$work/$side.log" >&2
    return 1
  fi
  starting=
  echo "  $side: orvik_bootstrap -D $work/$side --auth=trust; orvik_ctl start, socket $work/$side-socket"
}

# record_field RECORD KEY: the value of a one-word line "KEY value" of the record.
record_field() { awk -v key="$2" '$1 == key { print $2 }' "$1"; }

# What the stand-in PartialLogUpdate recorded of the import's one call, and
# whether each received file (left in base/ under its temporary name) is
# byte-identical to the source's file that it came from.
show_hand_over() {
  local record=$1
  [ "$(grep -c '^call$' "$record")" = 1 ] || { echo "expected one recorded call in $record" >&2; return 1; }
  local oids relations
  oids=$(awk '$1 == "local" { printf "%s%s", sep, $7; sep = "," }' "$record")
  relations=$(sql target -At -c "SELECT string_agg(format('%s (%s)', oid::regclass, CASE relkind
      WHEN 'r' THEN 'table' WHEN 'm' THEN 'materialized view' WHEN 't' THEN 'TOAST table'
      WHEN 'i' THEN 'index' WHEN 'S' THEN 'sequence' ELSE relkind::text END), ', ' ORDER BY n)
    FROM unnest('{$oids}'::oid[]) WITH ORDINALITY AS l(oid, n) JOIN pg_class c USING (oid)")
  echo "  handed to the server's PartialLogUpdate (as the stand-in recorded it):"
  echo "    relations:  $relations"
  awk '$1 == "temp_file" { n++; bytes += $3; dir = $2; sub(/\/[^\/]*$/, "", dir); dirs[dir] }
    END { printf "    files:      %d relation files, %d bytes, under temporary names in", n, bytes
          for (d in dirs) printf " %s", d; print "" }' "$record"
  awk '$1 == "scratch_file" { n++; bytes += $3 } END { printf "                %d write-ahead-log and status files, %d bytes, in ", n, bytes }' "$record"
  record_field "$record" scratch
  echo "    positions:  start $(record_field "$record" start_lsn) on timeline $(record_field "$record" start_timeline),\
 stop $(record_field "$record" stop_lsn) on timeline $(record_field "$record" stop_timeline)"
  echo "    label:      $(record_field "$record" label)"

  # Each received file: its path, the source's file number it came from, its fork and segment suffix.
  local received
  received=$(awk '$1 == "local" { local_of[$5] = $2 } $1 == "remote" { remote[$2] = $5 }
    $1 == "temp_file" {
      name = $2; sub(/.*\//, "", name)
      if (!match(name, /^t[0-9]+_[0-9]+/)) next
      node = substr(name, 1, RLENGTH); sub(/^t[0-9]+_/, "", node)
      print $2, (node in local_of) ? remote[local_of[node]] : "none", substr(name, RLENGTH + 1)
    }' "$record")
  [ -n "$received" ] || { echo "no received files recorded" >&2; return 1; }
  # The source's buffers on disk, so that its files are what the backup sent.
  sql source -c CHECKPOINT
  local nodes paths path node suffix source_path same=0 total=0
  nodes=$(awk '$2 != "none" { printf "%s%s", sep, $2; sep = "," }' <<<"$received")
  paths=$(sql source -At -F ' ' -c "SELECT relfilenode, pg_relation_filepath(oid) FROM pg_class
    WHERE relfilenode = ANY ('{$nodes}'::oid[])")
  while read -r path node suffix; do
    total=$((total + 1))
    source_path=$(awk -v node="$node" '$1 == node { print $2 }' <<<"$paths")
    if [ -n "$source_path" ] && cmp -s "$work/target/$path" "$work/source/$source_path$suffix"; then
      same=$((same + 1))
    else
      echo "  $path differs from the source's file ${source_path:-(none found)}$suffix" >&2
    fi
  done <<<"$received"
  echo "  received files byte-identical to the source's: $same of $total"
  [ "$same" = "$total" ]
}

step "1. Two clusters made by orvik_bootstrap; the source behind the relay"
start_cluster source
start_cluster target
mkdir "$work/relay"
# The relay takes the orvik server's REL_OIDS out of BASE_BACKUP, which a stock
# server refuses; --lifetime ends it by itself should this script be killed.
"$proxy" --listen "$work/relay" --upstream "$work/source-socket" --record "$work/relay.record" \
  --lifetime 3600 2>"$work/relay.log" &
relay_pid=$!
for ((n = 0; n < 100; n++)); do
  [ -S "$work/relay/.s.PGSQL.5432" ] && break
  sleep 0.1
done
[ -S "$work/relay/.s.PGSQL.5432" ] || { echo "the relay did not listen" >&2; cat "$work/relay.log" >&2; exit 1; }
echo "  relay: $work/relay, in front of the source"

step "2. The extension on the target; shop.item on the source, its empty twin on the target"
table="CREATE SCHEMA shop;
CREATE TABLE shop.item (id bigint PRIMARY KEY, name text NOT NULL, body text);
CREATE INDEX item_name ON shop.item (name);"
sql target <<<"CREATE EXTENSION relgraft;
$table"
# Every tenth row gets a body of 3200 hexadecimal digits, too random to
# compress: it goes to the TOAST table.
sql source <<<"$table
INSERT INTO shop.item
  SELECT g, 'item ' || g,
         CASE WHEN g % 10 = 0 THEN (SELECT string_agg(md5(g || ':' || i), '') FROM generate_series(1, 100) i) END
  FROM generate_series(1, 5000) g;
VACUUM (FREEZE, ANALYZE) shop.item;"
sql source -At -F ' ' -c "SELECT 'source: ' || count(*) || ' rows, ' ||
  pg_size_pretty(pg_total_relation_size('shop.item')) || ' with its TOAST table and indexes' FROM shop.item" |
  sed 's/^/  /'

step "3. table_script('shop.item'::regclass)"
script=$(sql target -At -c "SELECT table_script('shop.item'::regclass)")
printf '%s\n' "$script" | sed 's/^/  /'

step "4. partial_import from the source, through the relay"
conninfo="host=$work/relay port=5432 dbname=orvik"
call="SELECT partial_import('$conninfo', ARRAY['shop.item'])"
echo "  $call"
result=$(sql target -At -c "$call")
echo "  returned $result"
record="$work/target/orvik_standin_partial_log_update"
[ -f "$record" ] || { echo "the stand-in PartialLogUpdate recorded no call" >&2; exit 1; }
show_hand_over "$record"

step "5. A refusal: a column added on the target only"
echo "  ALTER TABLE shop.item ADD COLUMN added_here integer   -- on the target, then the same call:"
sql target -c "ALTER TABLE shop.item ADD COLUMN added_here integer"
if refusal=$(sql target -At -c "$call" 2>&1); then
  echo "the import was not refused: $refusal" >&2
  exit 1
fi
printf '%s\n' "$refusal" | sed 's/^/  /'

step "6. Stopping both servers and the relay"
kill "$relay_pid"
wait "$relay_pid" 2>/dev/null || true
relay_pid=
for side in source target; do
  timeout 120 "$stage/bin/orvik_ctl" stop -D "$work/$side" -m fast -w -t 60 >/dev/null
done
echo "  done"
