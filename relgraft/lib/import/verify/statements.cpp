/*
 * SQL texts the import runs on either side, kept as string_views over literals with static
 * storage. The relation statements share one column layout (oid, relname, relnsname,
 * reltablespace, relfilenode, relkind as its ascii() code, relpath, reltoastrelid, is_toast,
 * relpersistence), so a single row reader serves them all; the relation lookup stops after
 * reltoastrelid. kStoredValues lists each live column of relation $1 and of its indexes and walks
 * their types through domains, arrays, composites, ranges and multiranges; for each key it returns
 * a description, whether the walk was cut short, the type definitions and the composite version
 * stamps. kPartitionAncestors climbs pg_inherits from $1, nearest parent first.
 */
#include "relgraft/lib/import/verify/statements.h"

namespace relgraft::import_statements {

// One row for the connected database, with the OID that its relations in tablespace 0 actually
// use.
const std::string_view kDatabase =
    "SELECT oid, dattablespace AS default_tablespace_oid\n"
    "FROM pg_catalog.pg_database\n"
    "WHERE datname = pg_catalog.current_database()";

// The cast to regclass resolves each name under the session's search_path and raises the server's
// own error for a name that matches nothing; WITH ORDINALITY keeps the array's order, and NULL
// elements are filtered out before the cast.
const std::string_view kListedNames =
    "SELECT name::pg_catalog.regclass::pg_catalog.oid AS oid\n"
    "FROM pg_catalog.unnest($1::pg_catalog.text[]) WITH ORDINALITY AS names(name, position)\n"
    "WHERE name IS NOT NULL\n"
    "ORDER BY position";

// Rows come back in the order of the OID array. The inner join drops an OID with no pg_class row
// instead of returning NULLs, and is_toast is always 0 for listed relations.
const std::string_view kListedRelations =
    "SELECT oid, relname, (SELECT nspname FROM pg_catalog.pg_namespace a WHERE a.oid = c.relnamespace) relnsname,\n"
    "    reltablespace, relfilenode, pg_catalog.ascii(relkind) relkind, pg_catalog.pg_relation_filepath(oid) relpath,\n"
    "    reltoastrelid, 0::integer is_toast, relpersistence\n"
    "FROM pg_catalog.unnest($1::pg_catalog.oid[]) WITH ORDINALITY AS oids(__oid__, position)\n"
    "INNER JOIN pg_catalog.pg_class c ON c.oid = oids.__oid__\n"
    "ORDER BY oids.position";

// For relation $1 this collects its TOAST table, the TOAST table's indexes, its own indexes and
// every sequence with a pg_depend row that refers to it. They are packed into an array of records
// and then unnested; MATERIALIZED makes each CTE evaluate once. A reltoastrelid of 0 yields OID 0,
// which the final join with pg_class drops. There is no ORDER BY, so the rows come in whatever
// order the join produces.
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

// True when the current role has USAGE through relowner, that is, it is the owner or inherits the
// owner's role; an unknown OID gives no row.
const std::string_view kOwnership =
    "SELECT pg_catalog.pg_has_role(relowner, 'USAGE') AS owns\n"
    "FROM pg_catalog.pg_class\n"
    "WHERE oid = $1::pg_catalog.oid";

// This session's own temporary relations whose relfilenode is in $1: relpersistence 't' limits the
// rows to temporary relations, and pg_is_other_temp_schema excludes other sessions' schemas.
// relpath is NULL, so no path is computed for them.
const std::string_view kSessionTemporaryFiles =
    "SELECT oid, relname, (SELECT nspname FROM pg_catalog.pg_namespace a WHERE a.oid = c.relnamespace) relnsname,\n"
    "    reltablespace, relfilenode, pg_catalog.ascii(relkind) relkind, NULL::pg_catalog.text relpath,\n"
    "    reltoastrelid, 0::integer is_toast, relpersistence\n"
    "FROM pg_catalog.pg_class c\n"
    "WHERE relpersistence = 't' AND NOT pg_catalog.pg_is_other_temp_schema(relnamespace)\n"
    "AND relfilenode = ANY ($1::pg_catalog.oid[])";

// The false third argument makes the setting last for the whole session, not just the current
// transaction.
const std::string_view kJitOff = "SELECT pg_catalog.set_config('jit', 'off', false)";

// Read by check_version; its text is handed to the version gate as is.
const std::string_view kVersion = "SELECT pg_catalog.version()";

// Matches the exact name in one schema without going through the search_path. If no schema has
// that name, the subquery yields NULL and no row matches. The result has no is_toast column, which
// is why remote_relation reads it without one.
const std::string_view kRelationLookup =
    "SELECT oid, relname, (SELECT nspname FROM pg_catalog.pg_namespace a WHERE a.oid = c.relnamespace) relnsname,\n"
    "    reltablespace, relfilenode, pg_catalog.ascii(relkind) relkind, pg_catalog.pg_relation_filepath(oid) relpath, "
    "reltoastrelid\n"
    "FROM pg_catalog.pg_class c\n"
    "WHERE c.relname = $1::pg_catalog.varchar\n"
    "AND c.relnamespace = (SELECT a.oid FROM pg_catalog.pg_namespace a WHERE a.nspname = $2::pg_catalog.varchar)";

// Any relation of the current database whose file number is in $1, together with its tablespace,
// since the same number may exist in different tablespaces.
const std::string_view kRemainingFiles =
    "SELECT reltablespace, relfilenode FROM pg_catalog.pg_class\n"
    "WHERE relfilenode = ANY ($1::pg_catalog.oid[])";

// Every name qualified and every operator spelled out, so that no schema on
// the search_path can stand in for the catalog's own. Built-in types have
// OIDs below 16384 and the same definition everywhere; the walk goes into
// them only where they lead to a composite type (a view's row type is built
// in and still stamped per cluster). It goes at most 32 steps deep.
const std::string_view kStoredValues = R"sql(WITH RECURSIVE keys (rel, index_name, attnum, attname, typ, missing, missing_value) AS (
SELECT a.attrelid, NULL::pg_catalog.name, a.attnum, a.attname, a.atttypid, a.atthasmissing,
    CASE WHEN a.atthasmissing THEN a.attmissingval::pg_catalog.text END
FROM pg_catalog.pg_attribute a
WHERE a.attrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND a.attnum OPERATOR(pg_catalog.>) 0 AND NOT a.attisdropped
UNION ALL
SELECT a.attrelid, c.relname, a.attnum, a.attname, a.atttypid, false, NULL::pg_catalog.text
FROM pg_catalog.pg_index i
INNER JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) i.indexrelid
INNER JOIN pg_catalog.pg_attribute a ON a.attrelid OPERATOR(pg_catalog.=) i.indexrelid
WHERE i.indrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND a.attnum OPERATOR(pg_catalog.>) 0
), walk (rel, attnum, path, depth, typ, visited, prefix, stopped) AS (
SELECT k.rel, k.attnum, ARRAY[0]::pg_catalog.int4[], 0, k.typ, ARRAY[k.typ]::pg_catalog.oid[], ''::pg_catalog.text, false
FROM keys k
UNION ALL
SELECT w.rel, w.attnum, pg_catalog.array_append(w.path, c.ord), w.depth OPERATOR(pg_catalog.+) 1, c.typ,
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
WHERE NOT w.stopped AND (w.typ OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid OR t.typtype OPERATOR(pg_catalog.=) 'c'
    OR EXISTS (SELECT FROM pg_catalog.pg_type e WHERE e.oid OPERATOR(pg_catalog.=) t.typelem
        AND e.typtype OPERATOR(pg_catalog.=) 'c'
        AND t.typsubscript OPERATOR(pg_catalog.=) 'pg_catalog.array_subscript_handler'::pg_catalog.regproc))
), nodes AS (
SELECT w.rel, w.attnum, w.path, w.stopped, pg_catalog.concat(pg_catalog.repeat('  ', w.depth), w.prefix,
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
    END) AS line,
    CASE
    WHEN w.stopped OR w.typ OPERATOR(pg_catalog.<) 16384::pg_catalog.oid THEN NULL
    WHEN t.typtype OPERATOR(pg_catalog.=) 'd' THEN pg_catalog.concat('domain ', pg_catalog.format_type(t.oid, NULL),
        ' over ', pg_catalog.format_type(t.typbasetype, t.typtypmod), CASE WHEN t.typnotnull THEN ' NOT NULL' END, (
        SELECT pg_catalog.string_agg(pg_catalog.concat(' ', d.def), '' ORDER BY d.def COLLATE pg_catalog."C")
        FROM (SELECT pg_catalog.pg_get_constraintdef(k.oid) AS def FROM pg_catalog.pg_constraint k
            WHERE k.contypid OPERATOR(pg_catalog.=) t.oid) d))
    WHEN t.typtype OPERATOR(pg_catalog.=) 'c' THEN pg_catalog.concat('composite type ',
        pg_catalog.format_type(t.oid, NULL), ' (', (
        SELECT pg_catalog.string_agg(CASE WHEN f.attisdropped THEN 'dropped'
            ELSE pg_catalog.format_type(f.atttypid, f.atttypmod) END, ', ' ORDER BY f.attnum)
        FROM pg_catalog.pg_attribute f
        WHERE f.attrelid OPERATOR(pg_catalog.=) t.typrelid AND f.attnum OPERATOR(pg_catalog.>) 0), ')')
    END AS definition,
    CASE WHEN NOT w.stopped AND t.typtype OPERATOR(pg_catalog.=) 'c' THEN (
        SELECT pg_catalog.concat('type ', pg_catalog.format_type(t.oid, NULL), ', ',
            CASE WHEN pg_catalog.count(DISTINCT v.version) OPERATOR(pg_catalog.=) 1
                AND pg_catalog.count(v.version) OPERATOR(pg_catalog.=) pg_catalog.count(*)
            THEN pg_catalog.concat('version ', pg_catalog.min(v.version))
            ELSE pg_catalog.concat('field versions ',
                pg_catalog.string_agg(COALESCE(v.version, 'none'), ', ' ORDER BY v.attnum)) END)
        FROM (SELECT f.attnum, (
            SELECT CASE WHEN s.stamp OPERATOR(pg_catalog.~) '^[0-9]{1,18}$'
                THEN ('0/0'::pg_catalog.pg_lsn OPERATOR(pg_catalog.+) s.stamp::pg_catalog.numeric)::pg_catalog.text
                ELSE s.stamp END
            FROM (SELECT pg_catalog.substr(o, 11) AS stamp FROM pg_catalog.unnest(f.attoptions) o
                WHERE pg_catalog.starts_with(o, 'pg_attver=')) s LIMIT 1) AS version
            FROM pg_catalog.pg_attribute f
            WHERE f.attrelid OPERATOR(pg_catalog.=) t.typrelid AND f.attnum OPERATOR(pg_catalog.>) 0) v
        HAVING pg_catalog.count(v.version) OPERATOR(pg_catalog.>) 0)
    END AS version
FROM walk w
LEFT JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) w.typ
)
SELECT k.index_name, k.attnum, k.attname AS key_name, k.missing AS atthasmissing, k.missing_value,
    (SELECT pg_catalog.string_agg(n.line, E'\n' ORDER BY n.path) FROM nodes n
     WHERE n.rel OPERATOR(pg_catalog.=) k.rel AND n.attnum OPERATOR(pg_catalog.=) k.attnum) AS carried_oids,
    COALESCE((SELECT pg_catalog.bool_or(n.stopped) FROM nodes n
        WHERE n.rel OPERATOR(pg_catalog.=) k.rel AND n.attnum OPERATOR(pg_catalog.=) k.attnum), false) AS cut_short,
    (SELECT pg_catalog.array_agg(n.definition ORDER BY n.path) FROM nodes n
     WHERE n.rel OPERATOR(pg_catalog.=) k.rel AND n.attnum OPERATOR(pg_catalog.=) k.attnum
        AND n.definition IS NOT NULL) AS type_definitions,
    (SELECT pg_catalog.array_agg(n.version ORDER BY n.path) FROM nodes n
     WHERE n.rel OPERATOR(pg_catalog.=) k.rel AND n.attnum OPERATOR(pg_catalog.=) k.attnum
        AND n.version IS NOT NULL) AS composite_versions
FROM keys k
ORDER BY k.index_name NULLS FIRST, k.attnum)sql";

// One row for the connected database: its encoding name, collation and ctype, locale provider, ICU
// locale and collation version, together with whether data checksums are on, read from the
// current_setting text cast to bool. As in kStoredValues, names and operators are qualified so the
// session's path cannot replace them.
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
