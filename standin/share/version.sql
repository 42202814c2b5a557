
-- The orvik server names its product and version in front of the PostgreSQL
-- text. The setting orvik_standin.version, when not empty, is the whole
-- answer, so that one cluster can play another server.
CREATE FUNCTION pg_catalog.orvik_standin_postgres_version() RETURNS text
LANGUAGE internal STABLE STRICT PARALLEL SAFE AS 'pgsql_version';

CREATE OR REPLACE FUNCTION pg_catalog.version() RETURNS text
LANGUAGE sql STABLE PARALLEL SAFE
AS $$SELECT coalesce(nullif(pg_catalog.current_setting('orvik_standin.version', true), ''),
	'ORVIK 1.5.2 on ' || pg_catalog.orvik_standin_postgres_version())$$;
