/*
 * SQL text that the import sends to the server, one constant per question, with positional
 * parameters $1 and $2. Those that read pg_class rows return the same column names: oid, relname,
 * relnsname, reltablespace, relfilenode, relkind as its ASCII code, relpath, reltoastrelid,
 * is_toast and relpersistence. Each name matches a field of Relation, so those rows all read the
 * same way. Where a statement has no meaningful value for a column, it fills that column with a
 * constant instead of dropping it.
 */
#include "relgraft/lib/import/statements.h"

namespace relgraft::import_statements {

// Returns one row for the session's own database: its OID and the tablespace that a stored
// reltablespace of 0 stands for.
const std::string_view kDatabase =
    "SELECT oid, dattablespace AS default_tablespace_oid\n"
    "FROM pg_catalog.pg_database\n"
    "WHERE datname = pg_catalog.current_database()";

// Casting text to regclass resolves each name the way the server resolves relation names, so a
// name that does not resolve makes the whole statement fail rather than return fewer rows. NULL
// elements are skipped. The ordinality keeps the input order: ['a', NULL, 'b'] gives a's OID, then
// b's.
const std::string_view kListedNames =
    "SELECT name::pg_catalog.regclass::pg_catalog.oid AS oid\n"
    "FROM pg_catalog.unnest($1::pg_catalog.text[]) WITH ORDINALITY AS names(name, position)\n"
    "WHERE name IS NOT NULL\n"
    "ORDER BY position";

// The inner join drops OIDs that no longer have a pg_class row, so the result may be shorter than
// $1, but what remains keeps the array's order. The listed tables are not toast tables themselves,
// so is_toast is the constant 0.
const std::string_view kListedRelations =
    "SELECT oid, relname, (SELECT nspname FROM pg_catalog.pg_namespace a WHERE a.oid = c.relnamespace) relnsname,\n"
    "    reltablespace, relfilenode, pg_catalog.ascii(relkind) relkind, pg_catalog.pg_relation_filepath(oid) relpath,\n"
    "    reltoastrelid, 0::integer is_toast, relpersistence\n"
    "FROM pg_catalog.unnest($1::pg_catalog.oid[]) WITH ORDINALITY AS oids(__oid__, position)\n"
    "INNER JOIN pg_catalog.pg_class c ON c.oid = oids.__oid__\n"
    "ORDER BY oids.position";

// For the single table $1, this gathers four kinds of relation: its toast table and that toast
// table's indexes (is_toast 1), and its own indexes and the sequences that pg_depend records as
// depending on it (is_toast 0). A table without toast has reltoastrelid 0. That gives a dependency
// OID of 0, which matches no pg_class row in the final join and so disappears. There is no ORDER
// BY, so the statement does not fix the row order.
const std::string_view kDependencies =
    "WITH deps_arr AS MATERIALIZED (\n"
    "\tSELECT\n"
    "\t(\n"
    "\t\tSELECT pg_catalog.array_agg((__oid__, is_toast))\n"
    "\t\tFROM (\n"
    "\t\t\tSELECT reltoastrelid AS __oid__, 1 AS is_toast\n"
    "\t\t\tUNION ALL\n"
    "\t\t\tSELECT i.indexrelid AS __oid__, 1 AS is_toast\n"
    "\t\t\tFROM pg_catalog.pg_index i\n"
    "\t\t\tWHERE i.indrelid = m.reltoastrelid\n"
    "\t\t\tUNION ALL\n"
    "\t\t\tSELECT i.indexrelid AS __oid__, 0 AS is_toast\n"
    "\t\t\tFROM pg_catalog.pg_index i\n"
    "\t\t\tWHERE i.indrelid = m.oid\n"
    "\t\t\tUNION ALL\n"
    "\t\t\tSELECT c.oid AS __oid__, 0 AS is_toast\n"
    "\t\t\tFROM pg_catalog.pg_depend d\n"
    "\t\t\tINNER JOIN pg_catalog.pg_class c ON c.oid = d.objid AND c.relkind = 'S'\n"
    "\t\t\tWHERE d.refobjid = m.oid\n"
    "\t\t) i\n"
    "\t) dep_oids\n"
    "\tFROM pg_catalog.pg_class m\n"
    "\tWHERE m.oid = $1::pg_catalog.oid\n"
    "), deps AS MATERIALIZED (\n"
    "\tSELECT __oid__, is_toast FROM pg_catalog.unnest((SELECT * FROM deps_arr)::pg_catalog.record[]) "
    "AS line(__oid__ pg_catalog.oid, is_toast integer)\n"
    ")\n"
    "SELECT oid, relname, (SELECT nspname FROM pg_catalog.pg_namespace a WHERE a.oid = c.relnamespace) relnsname,\n"
    "    reltablespace, relfilenode, pg_catalog.ascii(relkind) relkind, pg_catalog.pg_relation_filepath(oid) relpath, "
    "reltoastrelid, is_toast,\n"
    "    relpersistence\n"
    "FROM deps d\n"
    "INNER JOIN pg_catalog.pg_class c ON c.oid = d.__oid__";

// Returns true when the current role has the owner's privileges, either directly or through
// membership. If $1 names no relation, the statement returns no row at all, not false.
const std::string_view kOwnership =
    "SELECT pg_catalog.pg_has_role(relowner, 'USAGE') AS owns\n"
    "FROM pg_catalog.pg_class\n"
    "WHERE oid = $1::pg_catalog.oid";

// Finds the session's own temporary relations whose file number is in $1. The
// pg_is_other_temp_schema test leaves out other sessions' temporary schemas. The relpath column is
// NULL text, so the column set still matches the other relation statements.
const std::string_view kSessionTemporaryFiles =
    "SELECT oid, relname, (SELECT nspname FROM pg_catalog.pg_namespace a WHERE a.oid = c.relnamespace) relnsname,\n"
    "    reltablespace, relfilenode, pg_catalog.ascii(relkind) relkind, NULL::pg_catalog.text relpath,\n"
    "    reltoastrelid, 0::integer is_toast, relpersistence\n"
    "FROM pg_catalog.pg_class c\n"
    "WHERE relpersistence = 't' AND NOT pg_catalog.pg_is_other_temp_schema(relnamespace)\n"
    "AND relfilenode = ANY ($1::pg_catalog.oid[])";

const std::string_view kVersion = "SELECT pg_catalog.version()";

// Looks up one relation by name ($1) and schema name ($2). If the schema does not exist, the
// subquery gives NULL and no row matches. This statement returns only the first eight columns of
// the shared set.
const std::string_view kRelationLookup =
    "SELECT oid, relname, (SELECT nspname FROM pg_catalog.pg_namespace a WHERE a.oid = c.relnamespace) relnsname,\n"
    "    reltablespace, relfilenode, pg_catalog.ascii(relkind) relkind, pg_catalog.pg_relation_filepath(oid) relpath, "
    "reltoastrelid\n"
    "FROM pg_catalog.pg_class c\n"
    "WHERE c.relname = $1::pg_catalog.varchar\n"
    "AND c.relnamespace = (SELECT a.oid FROM pg_catalog.pg_namespace a WHERE a.nspname = $2::pg_catalog.varchar)";

// Reports which of the file numbers in $1 some pg_class row still uses, with that row's stored
// tablespace. Each result row is a RemoteFileDesc-shaped pair.
const std::string_view kRemainingFiles =
    "SELECT reltablespace, relfilenode FROM pg_catalog.pg_class\n"
    "WHERE relfilenode = ANY ($1::pg_catalog.oid[])";

// Every name qualified and every operator spelled out, so that no schema on
// the search_path can stand in for the catalog's own. Built-in types have
// OIDs below 16384; the walk goes at most 32 steps deep.
const std::string_view kStoredValues = R"sql(WITH RECURSIVE walk (attnum, path, depth, typ, visited, prefix, stopped) AS (
SELECT a.attnum, ARRAY[0]::pg_catalog.int4[], 0, a.atttypid, ARRAY[a.atttypid]::pg_catalog.oid[], ''::pg_catalog.text, false
FROM pg_catalog.pg_attribute a
WHERE a.attrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND a.attnum OPERATOR(pg_catalog.>) 0 AND NOT a.attisdropped
UNION ALL
SELECT w.attnum, pg_catalog.array_append(w.path, c.ord), w.depth OPERATOR(pg_catalog.+) 1, c.typ,
    pg_catalog.array_append(w.visited, c.typ), c.prefix,
    c.typ OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
        AND (w.depth OPERATOR(pg_catalog.>=) 31 OR c.typ OPERATOR(pg_catalog.=) ANY (w.visited))
FROM walk w
INNER JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) w.typ
CROSS JOIN LATERAL (
    SELECT 0 AS ord, t.typbasetype AS typ, ''::pg_catalog.text AS prefix
    WHERE t.typtype OPERATOR(pg_catalog.=) 'd'
    UNION ALL
    SELECT 0, t.typelem, ''
    WHERE t.typelem OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
        AND t.typsubscript OPERATOR(pg_catalog.=) 'pg_catalog.array_subscript_handler'::pg_catalog.regproc
    UNION ALL
    SELECT f.attnum, f.atttypid, pg_catalog.concat('field ', f.attnum, ', length ', f.attlen, ', alignment ', f.attalign,
        CASE WHEN f.attisdropped THEN ', dropped' ELSE ': ' END)
    FROM pg_catalog.pg_attribute f
    WHERE t.typtype OPERATOR(pg_catalog.=) 'c' AND f.attrelid OPERATOR(pg_catalog.=) t.typrelid
        AND f.attnum OPERATOR(pg_catalog.>) 0
    UNION ALL
    SELECT 0, r.rngsubtype, '' FROM pg_catalog.pg_range r
    WHERE t.typtype OPERATOR(pg_catalog.=) 'r' AND r.rngtypid OPERATOR(pg_catalog.=) t.oid
    UNION ALL
    SELECT 0, r.rngtypid, '' FROM pg_catalog.pg_range r
    WHERE t.typtype OPERATOR(pg_catalog.=) 'm' AND r.rngmultitypid OPERATOR(pg_catalog.=) t.oid
) c
WHERE w.typ OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid AND NOT w.stopped
), nodes AS (
SELECT w.attnum, w.path, w.stopped, pg_catalog.concat(pg_catalog.repeat('  ', w.depth), w.prefix,
    CASE
    WHEN w.typ OPERATOR(pg_catalog.=) 0::pg_catalog.oid THEN ''
    WHEN w.stopped THEN pg_catalog.concat('type ', w.typ, ', not followed: nested too deep or in a cycle')
    WHEN w.typ OPERATOR(pg_catalog.<) 16384::pg_catalog.oid THEN pg_catalog.concat('built-in type ', w.typ)
    WHEN t.typtype OPERATOR(pg_catalog.=) 'd' THEN 'domain over'
    WHEN t.typtype OPERATOR(pg_catalog.=) 'e' THEN pg_catalog.concat('enum with labels ', (
        SELECT pg_catalog.string_agg(pg_catalog.concat(e.oid, ' ', pg_catalog.quote_literal(e.enumlabel), ' at ',
            e.enumsortorder), ', ' ORDER BY e.enumsortorder)
        FROM pg_catalog.pg_enum e WHERE e.enumtypid OPERATOR(pg_catalog.=) t.oid))
    WHEN t.typtype OPERATOR(pg_catalog.=) 'c' THEN pg_catalog.concat('composite type ', t.oid)
    WHEN t.typtype OPERATOR(pg_catalog.=) 'r' THEN pg_catalog.concat('range type ', t.oid)
    WHEN t.typtype OPERATOR(pg_catalog.=) 'm' THEN pg_catalog.concat('multirange type ', t.oid)
    WHEN t.typelem OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
        AND t.typsubscript OPERATOR(pg_catalog.=) 'pg_catalog.array_subscript_handler'::pg_catalog.regproc
        THEN pg_catalog.concat('array of type ', t.typelem)
    ELSE pg_catalog.concat('base type, length ', t.typlen, ', alignment ', t.typalign)
    END) AS line
FROM walk w
LEFT JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) w.typ
)
SELECT a.attnum, a.atthasmissing,
    CASE WHEN a.atthasmissing THEN a.attmissingval::pg_catalog.text END AS missing_value,
    (SELECT pg_catalog.string_agg(n.line, E'\n' ORDER BY n.path) FROM nodes n
     WHERE n.attnum OPERATOR(pg_catalog.=) a.attnum) AS carried_oids,
    COALESCE((SELECT pg_catalog.bool_or(n.stopped) FROM nodes n WHERE n.attnum OPERATOR(pg_catalog.=) a.attnum), false)
        AS cut_short
FROM pg_catalog.pg_attribute a
WHERE a.attrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND a.attnum OPERATOR(pg_catalog.>) 0 AND NOT a.attisdropped
ORDER BY a.attnum)sql";

// Returns one row with the current database's encoding name, collation and ctype, locale provider,
// ICU locale, collation version, and whether data checksums are on. Every operator is written out
// and qualified, as in the stored-values statement.
const std::string_view kDatabaseSettings =
    "SELECT pg_catalog.pg_encoding_to_char(d.encoding)::pg_catalog.text AS encoding,\n"
    "    d.datcollate::pg_catalog.text AS datcollate, d.datctype::pg_catalog.text AS datctype, d.datlocprovider,\n"
    "    d.daticulocale::pg_catalog.text AS daticulocale, d.datcollversion::pg_catalog.text AS datcollversion,\n"
    "    pg_catalog.current_setting('data_checksums')::pg_catalog.bool AS data_checksums\n"
    "FROM pg_catalog.pg_database d\n"
    "WHERE d.datname OPERATOR(pg_catalog.=) pg_catalog.current_database()";

// The server keeps partitions a tree; the depth bound only guards the walk.
const std::string_view kPartitionAncestors = R"sql(WITH RECURSIVE up (relid, depth) AS (
SELECT i.inhparent, 1
FROM pg_catalog.pg_inherits i
INNER JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) i.inhrelid
WHERE i.inhrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND c.relispartition
UNION ALL
SELECT i.inhparent, u.depth OPERATOR(pg_catalog.+) 1
FROM up u
INNER JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) u.relid
INNER JOIN pg_catalog.pg_inherits i ON i.inhrelid OPERATOR(pg_catalog.=) u.relid
WHERE c.relispartition AND u.depth OPERATOR(pg_catalog.<) 1000
)
SELECT pg_catalog.concat(pg_catalog.quote_ident(n.nspname), '.', pg_catalog.quote_ident(c.relname)) AS name,
    pg_catalog.pg_get_partkeydef(c.oid) AS partkeydef,
    CASE WHEN c.relispartition THEN pg_catalog.pg_get_expr(c.relpartbound, c.oid) END AS partbound
FROM up u
INNER JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) u.relid
INNER JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) c.relnamespace
ORDER BY u.depth)sql";

}  // namespace relgraft::import_statements
