#!/bin/sh
# Assembles the share directory of the stand-in installation: the PostgreSQL 15
# files that orvik_bootstrap reads, the configuration samples under their orvik
# names, our own samples and the extra catalogs of the orvik server.
# Usage: stage_share.sh PG_SHAREDIR STANDIN_SHARE OUT
set -eu
pg=$1 own=$2 out=$3

mkdir -p "$out"
for f in postgres.bki snowball_create.sql information_schema.sql sql_features.txt system_views.sql; do
  cp "$pg/$f" "$out/$f"
done
# The extra catalogs are created early in the single-user run, with the constraints.
cat "$pg/system_constraints.sql" "$own/extra_catalogs.sql" >"$out/system_constraints.sql"
# The server's version() answer, with the other functions of the single-user run.
cat "$pg/system_functions.sql" "$own/version.sql" >"$out/system_functions.sql"

rename_files='s/pg_hba\.conf/orvik_hba.conf/g; s/pg_ident\.conf/orvik_ident.conf/g; s/postgresql\.conf/orvik.conf/g'
# The orvik server's defaults where they differ from PostgreSQL's.
sed -e "$rename_files" \
    -e "s|^#unix_socket_directories = '[^']*'|#unix_socket_directories = '/tmp'|" \
    -e 's|^#effective_io_concurrency = 1\([^0-9]\)|#effective_io_concurrency = 0\1|' \
    "$pg/postgresql.conf.sample" >"$out/orvik.conf.sample"
sed -e "$rename_files" "$pg/pg_hba.conf.sample" >"$out/orvik_hba.conf.sample"
sed -e "$rename_files" "$pg/pg_ident.conf.sample" >"$out/orvik_ident.conf.sample"

cp "$own/metrics_config.toml.sample" "$own/ozs2_config.toml.sample" "$out/"

# Every line that orvik_bootstrap replaces must be in the sample.
for line in "#max_connections = 100" "#shared_buffers = 128MB" "#unix_socket_directories = '/tmp'" \
    "#min_wal_size = 80MB" "#max_wal_size = 1GB" "#lc_messages = 'C'" "#lc_monetary = 'C'" \
    "#lc_numeric = 'C'" "#lc_time = 'C'" "#datestyle = 'iso, mdy'" \
    "#default_text_search_config = 'pg_catalog.simple'" "#timezone = 'GMT'" "#log_timezone = 'GMT'" \
    "#dynamic_shared_memory_type = posix" "#bgwriter_flush_after = 0" "#checkpoint_flush_after = 0" \
    "#effective_io_concurrency = 0" "#password_encryption = scram-sha-256" "#log_file_mode = 0600"; do
  grep -qF -- "$line" "$out/orvik.conf.sample" || { echo "orvik.conf.sample lacks: $line" >&2; exit 1; }
done
for marker in @remove-line-for-nolocal@ @authmethodhost@ @authmethodlocal@ @authcomment@; do
  grep -qF -- "$marker" "$out/orvik_hba.conf.sample" || { echo "orvik_hba.conf.sample lacks: $marker" >&2; exit 1; }
done
