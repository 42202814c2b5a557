-- complain if script is sourced in psql, rather than via CREATE EXTENSION
\echo Use "CREATE EXTENSION relgraft" to load this file. \quit

-- The script that recreates one relation. NULL in, NULL out.
CREATE FUNCTION table_script(rel_oid oid) RETURNS text
AS 'MODULE_PATHNAME', 'table_script'
LANGUAGE C STRICT STABLE;

-- Replaces the files of the listed local tables by those of the same tables
-- on another server. NULL arguments reach the function, which reports them.
CREATE FUNCTION partial_import(conninfo text, tables text[]) RETURNS integer
AS 'MODULE_PATHNAME', 'partial_import'
LANGUAGE C CALLED ON NULL INPUT VOLATILE;

-- It replaces table files: only those granted it may call it.
REVOKE EXECUTE ON FUNCTION partial_import(text, text[]) FROM PUBLIC;
