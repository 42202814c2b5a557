#!/usr/bin/env bash
# Measures table_script against the time of its own catalog statements run
# directly in the server, on a wide table (1,000 columns, 50 indexes, 20
# triggers), and how its time grows with the number of columns (100, 400 and
# 1,600 columns with the same indexes and triggers).
#
# Usage: scripts/bench_table_script.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a build directory with stage/ and librelgraft staged (default:
#              build, else the build that scripts/run.sh and scripts/test.sh
#              leave in the test user's home)
#   RUNS       calls per measurement round (default: 20; 3 rounds per side)
#
# Both sides run inside the server, timed by the server's clock: table_script
# as one SQL call, and a PL/pgSQL function that executes the same statement
# texts (read from relgraft/pgt_describer/statements.cpp of the sources the
# build was made from) with the same parameters, in the same order, and
# fetches every row. The ratio is the describer's whole cost over the cost of
# its statements. Run it as the unprivileged user that owns the build (as root
# it switches to that user).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
bench_setup 20 200 "$@"

psql_bin=$(command -v psql || echo /usr/lib/postgresql/15/bin/psql)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvik-bench-ts.XXXXXX")
data="$work/data"
stop_server() {
  [ -f "$data/postmaster.pid" ] && timeout 60 "$stage/bin/orvik_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop_server EXIT

timeout 300 "$stage/bin/orvik_bootstrap" -N -D "$data" --auth=trust >"$work/bootstrap.log" 2>&1 ||
  { cat "$work/bootstrap.log" >&2; exit 1; }
printf "\nshared_preload_libraries = 'orvik_standin'\nlisten_addresses = ''\n" >>"$data/orvik.conf"
timeout 120 "$stage/bin/orvik_ctl" -D "$data" -l "$work/server.log" -o "-k $work -p 5439" -w start >/dev/null ||
  { cat "$work/server.log" >&2; exit 1; }

python3 - "$psql_bin" "$work" "$runs" "$sources/relgraft/pgt_describer/statements.cpp" <<'PY'
import re, subprocess, sys

psql, work, runs, statements_file = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
stmt = dict(re.findall(r'const std::string_view (k\w+)\s*=\s*R"sql\((.*?)\)sql";',
                       open(statements_file).read(), re.S))
for s in stmt.values():
    assert "$q$" not in s

def sql(text, db="bench"):
    p = subprocess.run([psql, "-h", work, "-p", "5439", "-d", db, "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1"],
                       input=text, capture_output=True, text=True, timeout=1800)
    if p.returncode != 0:
        sys.exit(f"psql failed: {p.stderr[-3000:]}")
    return p.stdout

sql("CREATE DATABASE bench", db="orvik")
q = lambda name: "$q$" + stmt[name] + "$q$"

# The statements of table_script for a table without parents, in its order.
sql(f"""
CREATE EXTENSION relgraft;
CREATE FUNCTION gen_touch() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;

CREATE FUNCTION bench_comments(classoid oid, objoid oid) RETURNS void LANGUAGE plpgsql AS $f$
DECLARE r record;
BEGIN
  FOR r IN EXECUTE {q('kComments')} USING classoid, objoid LOOP END LOOP;
END $f$;

CREATE FUNCTION bench_labels(classoid oid, objoid oid) RETURNS void LANGUAGE plpgsql AS $f$
DECLARE r record;
BEGIN
  FOR r IN EXECUTE {q('kSecurityLabels')} USING classoid, objoid LOOP END LOOP;
END $f$;

-- fill_table_meta; gives what the later statements need.
CREATE FUNCTION bench_meta(rel oid, OUT collations oid[], OUT checks oid[], OUT fkeys oid[],
                           OUT constraint_indexes oid[], OUT indexes oid[], OUT triggers oid[])
LANGUAGE plpgsql AS $f$
DECLARE r record; relchecks int;
BEGIN
  collations := '{{}}'; checks := '{{}}'; fkeys := '{{}}'; constraint_indexes := '{{}}'; indexes := '{{}}'; triggers := '{{}}';
  FOR r IN EXECUTE {q('kTableInfo')} USING rel LOOP relchecks := r.relchecks; END LOOP;
  FOR r IN EXECUTE {q('kAttributes')} USING rel LOOP
    IF r.attcollation <> 0 AND NOT r.attcollation = ANY (collations) THEN
      collations := collations || r.attcollation;
    END IF;
  END LOOP;
  IF relchecks > 0 THEN
    FOR r IN EXECUTE {q('kCheckConstraints')} USING rel LOOP checks := checks || r.oid; END LOOP;
  END IF;
  FOR r IN EXECUTE {q('kForeignKeys')} USING rel LOOP fkeys := fkeys || r.oid; END LOOP;
  FOR r IN EXECUTE {q('kIndexes')} USING rel LOOP
    indexes := indexes || r.oid;
    IF r.contype IS NOT NULL THEN constraint_indexes := constraint_indexes || r.conoid; END IF;
  END LOOP;
  FOR r IN EXECUTE {q('kTriggers')} USING rel LOOP triggers := triggers || r.oid; END LOOP;
  FOR r IN EXECUTE {q('kParents')} USING rel LOOP END LOOP;
END $f$;

CREATE FUNCTION bench_statements(rel oid) RETURNS void LANGUAGE plpgsql AS $f$
DECLARE m record; sm record; r record; s record; o oid;
BEGIN
  m := bench_meta(rel);
  FOR r IN EXECUTE {q('kReservedWords')} LOOP END LOOP;
  FOREACH o IN ARRAY m.collations LOOP
    FOR r IN EXECUTE {q('kCollation')} USING o LOOP END LOOP;
  END LOOP;
  FOR r IN EXECUTE {q('kParents')} USING rel LOOP END LOOP;
  PERFORM bench_comments('pg_class'::regclass, rel);
  PERFORM bench_labels('pg_class'::regclass, rel);
  FOREACH o IN ARRAY m.checks LOOP PERFORM bench_comments('pg_constraint'::regclass, o); END LOOP;
  FOR s IN EXECUTE {q('kOwnedSequences')} USING rel LOOP
    sm := bench_meta(s.seqoid);
    FOR r IN EXECUTE {q('kSequence')} USING s.seqoid LOOP END LOOP;
    PERFORM bench_comments('pg_class'::regclass, s.seqoid);
    PERFORM bench_labels('pg_class'::regclass, s.seqoid);
  END LOOP;
  FOREACH o IN ARRAY m.constraint_indexes LOOP PERFORM bench_comments('pg_constraint'::regclass, o); END LOOP;
  FOREACH o IN ARRAY m.indexes LOOP PERFORM bench_comments('pg_class'::regclass, o); END LOOP;
  FOREACH o IN ARRAY m.triggers LOOP PERFORM bench_comments('pg_trigger'::regclass, o); END LOOP;
  FOREACH o IN ARRAY m.fkeys LOOP PERFORM bench_comments('pg_constraint'::regclass, o); END LOOP;
END $f$;

CREATE FUNCTION bench_time(query text, n int) RETURNS double precision LANGUAGE plpgsql AS $f$
DECLARE t0 timestamptz; i int;
BEGIN
  EXECUTE query;  -- warm the caches first
  t0 := clock_timestamp();
  FOR i IN 1..n LOOP EXECUTE query; END LOOP;
  RETURN extract(epoch FROM clock_timestamp() - t0) / n;
END $f$;
""")

def make_table(name, columns, indexes=50, triggers=20):
    cols = []
    for i in range(1, columns + 1):
        kind = i % 4
        if kind == 0:
            cols.append(f"c{i} integer NOT NULL DEFAULT {i}")
        elif kind == 1:
            cols.append(f"c{i} text COLLATE \"C\"")
        elif kind == 2:
            cols.append(f"c{i} numeric(12,2) CHECK (c{i} >= 0)" if i % 40 == 2 else f"c{i} numeric(12,2)")
        else:
            cols.append(f"c{i} bigint")
    cols[0] = "c1 serial PRIMARY KEY"
    text = [f"CREATE TABLE {name} (\n  " + ",\n  ".join(cols) + "\n);"]
    for k in range(indexes):
        col = 2 + (k * 7) % (columns - 1)
        text.append(f"CREATE INDEX {name}_i{k} ON {name} (c{col}) WHERE c{col} IS NOT NULL;")
        text.append(f"COMMENT ON INDEX {name}_i{k} IS 'index {k}';")
    for k in range(triggers):
        text.append(f"CREATE TRIGGER {name}_t{k} BEFORE INSERT ON {name} FOR EACH ROW EXECUTE FUNCTION gen_touch();")
    text.append(f"COMMENT ON TABLE {name} IS 'wide';")
    sql("\n".join(text))

def measure(name, rounds=3):
    # Interleaved rounds, the best of each side: background work of the
    # server (statistics, caches) then weighs on neither side alone.
    script_time = direct_time = float("inf")
    for _ in range(rounds):
        script_time = min(script_time, float(sql(
            f"SELECT bench_time('SELECT table_script(''{name}''::regclass)', {runs})")))
        direct_time = min(direct_time, float(sql(
            f"SELECT bench_time('SELECT bench_statements(''{name}''::regclass)', {runs})")))
    length = int(sql(f"SELECT length(table_script('{name}'::regclass))"))
    return script_time, direct_time, length

print(f"{runs} calls per measurement, best of 3 interleaved rounds; times in milliseconds per call")
print(f"{'table':<28} {'table_script':>12} {'statements':>11} {'ratio':>6} {'script bytes':>13}")
make_table("wide_1000", 1000)
s, d, n = measure("wide_1000")
print(f"{'1000 columns, 50 idx, 20 trg':<28} {s * 1000:12.2f} {d * 1000:11.2f} {s / d:6.2f} {n:13d}")

growth = []
for columns in (100, 400, 1600):
    make_table(f"wide_{columns}", columns)
    s, d, n = measure(f"wide_{columns}")
    growth.append((columns, s, d))
    print(f"{f'{columns} columns':<28} {s * 1000:12.2f} {d * 1000:11.2f} {s / d:6.2f} {n:13d}")

base_c, base_s, base_d = growth[0]
print()
print("growth against 100 columns (linear would be the column ratio):")
for columns, s, d in growth[1:]:
    print(f"  {columns:>5} columns: x{columns / base_c:.0f} columns -> table_script x{s / base_s:.2f}, statements x{d / base_d:.2f}")
PY
