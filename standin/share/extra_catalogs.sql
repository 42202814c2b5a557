
-- Catalogs of the orvik server that PostgreSQL 15 lacks: the job scheduler,
-- authentication profiles and administrator lists. The single-user run that
-- finishes a new cluster adds their keys, checks and views, so a referenced oid
-- column therefore carries the primary key.

CREATE TABLE pg_catalog.osched_program (
	oid oid NOT NULL PRIMARY KEY,
	name text NOT NULL,
	sql_query text,
	plpgsql_block text,
	plpgsql_proc text,
	sql_fallback text
);

CREATE TABLE pg_catalog.osched_job (
	oid oid NOT NULL PRIMARY KEY,
	name text NOT NULL,
	program_id oid NOT NULL,
	creator oid NOT NULL
);

CREATE TABLE pg_catalog.osched_schedule (
	oid oid NOT NULL PRIMARY KEY,
	cron_expr text,
	next_fire_statement text,
	next_fire timestamptz
);

CREATE TABLE pg_catalog.osched_trigger (
	oid oid NOT NULL PRIMARY KEY,
	job_id oid NOT NULL,
	schedule_id oid,
	target_user oid NOT NULL,
	active bool NOT NULL DEFAULT true
);

CREATE TABLE pg_catalog.osched_job_run_status (
	oid oid NOT NULL PRIMARY KEY,
	job_id oid NOT NULL,
	trigger_id oid,
	status "char" NOT NULL,
	target_user oid NOT NULL,
	creator oid NOT NULL,
	err_output text,
	fallback_ok bool NOT NULL DEFAULT true,
	start_time timestamptz NOT NULL,
	transit_time timestamptz
);

CREATE TABLE pg_catalog.orvik_auth_profile (
	oid oid NOT NULL PRIMARY KEY,
	name text NOT NULL UNIQUE
);

CREATE TABLE pg_catalog.orvik_auth_profile_authid (
	role_id oid NOT NULL PRIMARY KEY,
	profile_id oid NOT NULL
);

CREATE TABLE pg_catalog.orvik_dbms_admin (
	user_id oid NOT NULL PRIMARY KEY
);

CREATE TABLE pg_catalog.orvik_db_admin (
	oid oid NOT NULL PRIMARY KEY,
	user_id oid NOT NULL,
	db_id oid NOT NULL
);

