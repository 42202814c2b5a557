/*
 * Compares, for one table, the definitions of the objects it uses on the two servers. The objects
 * are functions, operators, collations, text search objects, operator classes, range, base, enum,
 * domain and composite types. They are read as rows of kUsedObjectsStatement, where each row names
 * a user of the table (used_by), an object it uses, and that object's definition as text. The
 * statement takes the table's OID as $1 and does all the catalog walking. compare_used_objects
 * only groups the rows UsedObject by UsedObject and compares the groups as text. The first group
 * that differs is returned as an error naming the user and the object, with both sides'
 * definitions.
 */
#include "relgraft/lib/import/verify/used_objects.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "relgraft/pgt_describer/quoting.h"

namespace relgraft {

namespace pgt = pgt_describer;

// Every name qualified and every operator spelled out, so that no schema on
// the search_path can stand in for the catalog's own; names print qualified
// because both sides run it with an empty search_path. The users are read
// from pg_depend, which records nothing on what the bootstrap pins (OIDs
// below 12000: the default, C and POSIX collations, the simple text search
// configuration and dictionary); collations met through types start at the
// same bound. The server's own functions, operators, operator classes and
// types (below 16384) are left out, but not its collations, which record
// the C library's or ICU's version, nor its text search objects, which a
// superuser may map otherwise. Operators and operator classes bring the
// functions behind them, one step further and no more. A function's
// argument list (names, modes, defaults) shows only where it says more than
// its signature's types: where neither side shows it, both are those types,
// which the signature compares. Texts that list several members sort them
// as bytes, so that neither the databases' collations nor the OIDs order
// them.
//
// The walk through the types starts at the table's columns, its indexes'
// keys and the types that its expressions depend on, directly or as the
// argument and result types of the functions and operators they call, and
// remembers where it started, to name it for the types met. It goes on
// through domains (and the types their constraints depend on), array
// elements, composite fields and range subtypes. The types met compare by
// definition, not by OID: an expression's type has no values in the files
// (the stored-values check holds the columns' types to their OIDs). A base
// type shows its I/O functions by signature and brings the user-defined
// ones. Every type met but a domain brings its default btree and hash
// classes, which the server looks up to order, hash and compare it, and
// arrays, records and ranges of it, wherever no class is named. The
// ancestors' partition keys count from the parent up (level 2 of
// pg_partition_ancestors), whatever the ancestors are called.
const std::string_view kUsedObjectsStatement = R"sql(WITH RECURSIVE table_users (classid, objid, objsubid, used_by) AS (
SELECT 'pg_catalog.pg_class'::pg_catalog.regclass::pg_catalog.oid, a.attrelid, a.attnum::pg_catalog.int4,
    pg_catalog.concat('column ', pg_catalog.quote_ident(a.attname))
FROM pg_catalog.pg_attribute a
WHERE a.attrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND a.attnum OPERATOR(pg_catalog.>) 0 AND NOT a.attisdropped
UNION ALL
SELECT 'pg_catalog.pg_class'::pg_catalog.regclass::pg_catalog.oid, i.indexrelid, NULL,
    pg_catalog.concat('index ', i.indexrelid::pg_catalog.regclass)
FROM pg_catalog.pg_index i
WHERE i.indrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid
UNION ALL
SELECT 'pg_catalog.pg_constraint'::pg_catalog.regclass::pg_catalog.oid, c.oid, NULL,
    pg_catalog.concat('constraint ', pg_catalog.quote_ident(c.conname))
FROM pg_catalog.pg_constraint c
WHERE c.conrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND c.contype OPERATOR(pg_catalog.=) 'c'
UNION ALL
SELECT 'pg_catalog.pg_attrdef'::pg_catalog.regclass::pg_catalog.oid, d.oid, NULL,
    pg_catalog.concat('generated column ', pg_catalog.quote_ident(a.attname))
FROM pg_catalog.pg_attrdef d
INNER JOIN pg_catalog.pg_attribute a ON a.attrelid OPERATOR(pg_catalog.=) d.adrelid
    AND a.attnum OPERATOR(pg_catalog.=) d.adnum
WHERE d.adrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND a.attgenerated OPERATOR(pg_catalog.=) 's'
UNION ALL
SELECT 'pg_catalog.pg_class'::pg_catalog.regclass::pg_catalog.oid, p.relid::pg_catalog.oid, 0,
    CASE WHEN p.level OPERATOR(pg_catalog.=) 2 THEN 'partition key of its parent'
        ELSE pg_catalog.concat('partition key of the table ', p.level OPERATOR(pg_catalog.-) 1, ' levels above it') END
FROM pg_catalog.pg_partition_ancestors($1::pg_catalog.oid::pg_catalog.regclass) WITH ORDINALITY AS p(relid, level)
WHERE p.level OPERATOR(pg_catalog.>) 1
), types (typ, origin) AS (
SELECT a.atttypid, pg_catalog.concat('column ', pg_catalog.quote_ident(a.attname))
FROM pg_catalog.pg_attribute a
WHERE a.attrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND a.attnum OPERATOR(pg_catalog.>) 0 AND NOT a.attisdropped
    AND a.atttypid OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
UNION
SELECT a.atttypid, pg_catalog.concat('index ', i.indexrelid::pg_catalog.regclass)
FROM pg_catalog.pg_index i
INNER JOIN pg_catalog.pg_attribute a ON a.attrelid OPERATOR(pg_catalog.=) i.indexrelid
WHERE i.indrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND a.attnum OPERATOR(pg_catalog.>) 0
    AND a.atttypid OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
UNION
SELECT x.refobjid, u.used_by
FROM table_users u
INNER JOIN pg_catalog.pg_depend d ON d.classid OPERATOR(pg_catalog.=) u.classid
    AND d.objid OPERATOR(pg_catalog.=) u.objid AND (u.objsubid IS NULL OR d.objsubid OPERATOR(pg_catalog.=) u.objsubid)
CROSS JOIN LATERAL (
    SELECT d.refclassid, d.refobjid
    UNION ALL
    SELECT f.refclassid, f.refobjid FROM pg_catalog.pg_depend f
    WHERE d.refclassid OPERATOR(pg_catalog.=) ANY (ARRAY['pg_catalog.pg_proc'::pg_catalog.regclass,
            'pg_catalog.pg_operator'::pg_catalog.regclass]::pg_catalog.oid[])
        AND d.refobjid OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
        AND f.classid OPERATOR(pg_catalog.=) d.refclassid AND f.objid OPERATOR(pg_catalog.=) d.refobjid
) x
WHERE x.refclassid OPERATOR(pg_catalog.=) 'pg_catalog.pg_type'::pg_catalog.regclass::pg_catalog.oid
    AND x.refobjid OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
UNION
SELECT c.typ, w.origin FROM types w
INNER JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) w.typ
CROSS JOIN LATERAL (
    SELECT t.typbasetype AS typ WHERE t.typtype OPERATOR(pg_catalog.=) 'd'
    UNION ALL
    SELECT x.refobjid FROM pg_catalog.pg_constraint k
    INNER JOIN pg_catalog.pg_depend d
        ON d.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_constraint'::pg_catalog.regclass::pg_catalog.oid
        AND d.objid OPERATOR(pg_catalog.=) k.oid
    CROSS JOIN LATERAL (
        SELECT d.refclassid, d.refobjid
        UNION ALL
        SELECT f.refclassid, f.refobjid FROM pg_catalog.pg_depend f
        WHERE d.refclassid OPERATOR(pg_catalog.=) ANY (ARRAY['pg_catalog.pg_proc'::pg_catalog.regclass,
                'pg_catalog.pg_operator'::pg_catalog.regclass]::pg_catalog.oid[])
            AND d.refobjid OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
            AND f.classid OPERATOR(pg_catalog.=) d.refclassid AND f.objid OPERATOR(pg_catalog.=) d.refobjid
    ) x
    WHERE t.typtype OPERATOR(pg_catalog.=) 'd' AND k.contypid OPERATOR(pg_catalog.=) t.oid
        AND x.refclassid OPERATOR(pg_catalog.=) 'pg_catalog.pg_type'::pg_catalog.regclass::pg_catalog.oid
    UNION ALL
    SELECT t.typelem WHERE t.typelem OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
        AND t.typsubscript OPERATOR(pg_catalog.=) 'pg_catalog.array_subscript_handler'::pg_catalog.regproc
    UNION ALL
    SELECT f.atttypid FROM pg_catalog.pg_attribute f
    WHERE t.typtype OPERATOR(pg_catalog.=) 'c' AND f.attrelid OPERATOR(pg_catalog.=) t.typrelid
        AND f.attnum OPERATOR(pg_catalog.>) 0 AND NOT f.attisdropped
    UNION ALL
    SELECT r.rngsubtype FROM pg_catalog.pg_range r
    WHERE t.typtype OPERATOR(pg_catalog.=) 'r' AND r.rngtypid OPERATOR(pg_catalog.=) t.oid
    UNION ALL
    SELECT r.rngtypid FROM pg_catalog.pg_range r
    WHERE t.typtype OPERATOR(pg_catalog.=) 'm' AND r.rngmultitypid OPERATOR(pg_catalog.=) t.oid
) c
WHERE c.typ OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
), type_set (typ) AS (
SELECT DISTINCT w.typ FROM types w
), users (classid, objid, objsubid, used_by) AS (
SELECT u.classid, u.objid, u.objsubid, u.used_by FROM table_users u
UNION ALL
SELECT 'pg_catalog.pg_constraint'::pg_catalog.regclass::pg_catalog.oid, c.oid, NULL,
    pg_catalog.concat('constraint ', pg_catalog.quote_ident(c.conname), ' of domain ',
        pg_catalog.format_type(c.contypid, NULL))
FROM type_set w
INNER JOIN pg_catalog.pg_constraint c ON c.contypid OPERATOR(pg_catalog.=) w.typ
UNION ALL
SELECT 'pg_catalog.pg_type'::pg_catalog.regclass::pg_catalog.oid, r.rngtypid, NULL,
    pg_catalog.concat('range type ', pg_catalog.format_type(r.rngtypid, NULL))
FROM type_set w
INNER JOIN pg_catalog.pg_range r ON r.rngtypid OPERATOR(pg_catalog.=) w.typ
), base_types (typ) AS (
SELECT w.typ FROM type_set w
INNER JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) w.typ
WHERE t.typtype OPERATOR(pg_catalog.=) 'b' AND NOT (t.typelem OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
    AND t.typsubscript OPERATOR(pg_catalog.=) 'pg_catalog.array_subscript_handler'::pg_catalog.regproc)
), defaults (used_by, typ, method, opclass) AS (
SELECT w.origin, w.typ, am.amname, c.oid
FROM types w
INNER JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) w.typ
INNER JOIN pg_catalog.pg_opclass c ON c.opcintype OPERATOR(pg_catalog.=) w.typ AND c.opcdefault
INNER JOIN pg_catalog.pg_am am ON am.oid OPERATOR(pg_catalog.=) c.opcmethod
WHERE t.typtype OPERATOR(pg_catalog.<>) 'd'
    AND am.amname OPERATOR(pg_catalog.=) ANY (ARRAY['btree', 'hash']::pg_catalog.name[])
), direct (used_by, classid, objid) AS (
SELECT u.used_by, d.refclassid, d.refobjid
FROM users u
CROSS JOIN LATERAL (
    SELECT d.refclassid, d.refobjid FROM pg_catalog.pg_depend d
    WHERE d.classid OPERATOR(pg_catalog.=) u.classid AND d.objid OPERATOR(pg_catalog.=) u.objid
        AND (u.objsubid IS NULL OR d.objsubid OPERATOR(pg_catalog.=) u.objsubid)
) d
WHERE (d.refobjid OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
        OR d.refclassid OPERATOR(pg_catalog.=) ANY (ARRAY['pg_catalog.pg_collation'::pg_catalog.regclass,
            'pg_catalog.pg_ts_config'::pg_catalog.regclass,
            'pg_catalog.pg_ts_dict'::pg_catalog.regclass]::pg_catalog.oid[]))
    AND d.refclassid OPERATOR(pg_catalog.=) ANY (ARRAY['pg_catalog.pg_proc'::pg_catalog.regclass,
        'pg_catalog.pg_operator'::pg_catalog.regclass, 'pg_catalog.pg_collation'::pg_catalog.regclass,
        'pg_catalog.pg_ts_config'::pg_catalog.regclass, 'pg_catalog.pg_ts_dict'::pg_catalog.regclass,
        'pg_catalog.pg_opclass'::pg_catalog.regclass]::pg_catalog.oid[])
UNION ALL
SELECT c.used_by, 'pg_catalog.pg_collation'::pg_catalog.regclass::pg_catalog.oid, c.coll
FROM type_set w
INNER JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) w.typ
CROSS JOIN LATERAL (
    SELECT pg_catalog.concat('domain ', pg_catalog.format_type(t.oid, NULL)) AS used_by, t.typcollation AS coll
    WHERE t.typtype OPERATOR(pg_catalog.=) 'd'
    UNION ALL
    SELECT pg_catalog.concat('field ', pg_catalog.quote_ident(f.attname), ' of type ',
        pg_catalog.format_type(t.oid, NULL)), f.attcollation
    FROM pg_catalog.pg_attribute f
    WHERE t.typtype OPERATOR(pg_catalog.=) 'c' AND f.attrelid OPERATOR(pg_catalog.=) t.typrelid
        AND f.attnum OPERATOR(pg_catalog.>) 0 AND NOT f.attisdropped
) c
WHERE c.coll OPERATOR(pg_catalog.>=) 12000::pg_catalog.oid
UNION ALL
SELECT pg_catalog.concat('base type ', pg_catalog.format_type(t.oid, NULL)),
    'pg_catalog.pg_proc'::pg_catalog.regclass::pg_catalog.oid, f.fn
FROM base_types b
INNER JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) b.typ
CROSS JOIN LATERAL (VALUES (t.typinput::pg_catalog.oid), (t.typoutput::pg_catalog.oid),
    (t.typreceive::pg_catalog.oid), (t.typsend::pg_catalog.oid), (t.typmodin::pg_catalog.oid)) f(fn)
WHERE f.fn OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
), reached (used_by, classid, objid) AS (
SELECT d.used_by, d.classid, d.objid FROM direct d
UNION
SELECT d.used_by, 'pg_catalog.pg_proc'::pg_catalog.regclass::pg_catalog.oid, o.oprcode
FROM direct d
INNER JOIN pg_catalog.pg_operator o ON o.oid OPERATOR(pg_catalog.=) d.objid
WHERE d.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_operator'::pg_catalog.regclass::pg_catalog.oid
    AND o.oprcode OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
UNION
SELECT d.used_by, 'pg_catalog.pg_proc'::pg_catalog.regclass::pg_catalog.oid, f.fn
FROM (
    SELECT d.used_by, d.objid AS opclass FROM direct d
    WHERE d.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_opclass'::pg_catalog.regclass::pg_catalog.oid
    UNION ALL
    SELECT x.used_by, x.opclass FROM defaults x
) d
INNER JOIN pg_catalog.pg_opclass c ON c.oid OPERATOR(pg_catalog.=) d.opclass
CROSS JOIN LATERAL (
    SELECT p.amproc AS fn FROM pg_catalog.pg_amproc p WHERE p.amprocfamily OPERATOR(pg_catalog.=) c.opcfamily
    UNION ALL
    SELECT o.oprcode FROM pg_catalog.pg_amop a
    INNER JOIN pg_catalog.pg_operator o ON o.oid OPERATOR(pg_catalog.=) a.amopopr
    WHERE a.amopfamily OPERATOR(pg_catalog.=) c.opcfamily
) f
WHERE f.fn OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
), dictionaries (oid, name, definition) AS (
SELECT d.oid, pg_catalog.concat(pg_catalog.quote_ident(dn.nspname), '.', pg_catalog.quote_ident(d.dictname)),
    pg_catalog.concat('template ', pg_catalog.quote_ident(tn.nspname), '.', pg_catalog.quote_ident(t.tmplname),
        CASE WHEN d.dictinitoption IS NOT NULL THEN pg_catalog.concat(', ', d.dictinitoption) END)
FROM pg_catalog.pg_ts_dict d
INNER JOIN pg_catalog.pg_namespace dn ON dn.oid OPERATOR(pg_catalog.=) d.dictnamespace
INNER JOIN pg_catalog.pg_ts_template t ON t.oid OPERATOR(pg_catalog.=) d.dicttemplate
INNER JOIN pg_catalog.pg_namespace tn ON tn.oid OPERATOR(pg_catalog.=) t.tmplnamespace
), opclasses (oid, name, method, definition) AS (
SELECT c.oid, pg_catalog.concat(pg_catalog.quote_ident(n.nspname), '.', pg_catalog.quote_ident(c.opcname)), am.amname,
    pg_catalog.concat('for type ', pg_catalog.format_type(c.opcintype, NULL),
        CASE WHEN c.opckeytype OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
            THEN pg_catalog.concat(', stored as ', pg_catalog.format_type(c.opckeytype, NULL)) END,
        ', family ', pg_catalog.quote_ident(fn.nspname), '.', pg_catalog.quote_ident(f.opfname),
        ', operators ', COALESCE((
            SELECT pg_catalog.string_agg(s.member, ', ' ORDER BY s.member COLLATE pg_catalog."C")
            FROM (
                SELECT pg_catalog.concat(a.amopstrategy, ' ', a.amopopr::pg_catalog.regoperator,
                    CASE WHEN a.amoppurpose OPERATOR(pg_catalog.=) 'o' THEN ' for ordering' END) AS member
                FROM pg_catalog.pg_amop a
                WHERE a.amopfamily OPERATOR(pg_catalog.=) c.opcfamily) s), 'none'),
        ', functions ', COALESCE((
            SELECT pg_catalog.string_agg(s.member, ', ' ORDER BY s.member COLLATE pg_catalog."C")
            FROM (
                SELECT pg_catalog.concat(p.amprocnum, ' (', pg_catalog.format_type(p.amproclefttype, NULL), ', ',
                    pg_catalog.format_type(p.amprocrighttype, NULL), ') ', p.amproc::pg_catalog.regprocedure)
                    AS member
                FROM pg_catalog.pg_amproc p
                WHERE p.amprocfamily OPERATOR(pg_catalog.=) c.opcfamily) s), 'none'))
FROM (
    SELECT r.objid FROM reached r
    WHERE r.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_opclass'::pg_catalog.regclass::pg_catalog.oid
    UNION
    SELECT x.opclass FROM defaults x
) k
INNER JOIN pg_catalog.pg_opclass c ON c.oid OPERATOR(pg_catalog.=) k.objid
INNER JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) c.opcnamespace
INNER JOIN pg_catalog.pg_am am ON am.oid OPERATOR(pg_catalog.=) c.opcmethod
INNER JOIN pg_catalog.pg_opfamily f ON f.oid OPERATOR(pg_catalog.=) c.opcfamily
INNER JOIN pg_catalog.pg_namespace fn ON fn.oid OPERATOR(pg_catalog.=) f.opfnamespace
)
SELECT r.used_by,
    pg_catalog.concat('function ', pg_catalog.quote_ident(n.nspname), '.', pg_catalog.quote_ident(p.proname)) AS object,
    pg_catalog.concat(p.oid::pg_catalog.regprocedure, ' returns ',
        CASE WHEN p.proretset THEN 'setof ' END, pg_catalog.format_type(p.prorettype, NULL),
        CASE WHEN pg_catalog.pg_get_function_arguments(p.oid) OPERATOR(pg_catalog.<>) COALESCE((
            SELECT pg_catalog.string_agg(pg_catalog.format_type(a.typ, NULL), ', ' ORDER BY a.n)
            FROM pg_catalog.unnest(p.proargtypes::pg_catalog.oid[]) WITH ORDINALITY AS a(typ, n)), '')
            THEN pg_catalog.concat(', arguments (', pg_catalog.pg_get_function_arguments(p.oid), ')') END,
        ', language ', pg_catalog.quote_ident(l.lanname),
        CASE WHEN p.provolatile OPERATOR(pg_catalog.=) 'i' THEN ', immutable'
            WHEN p.provolatile OPERATOR(pg_catalog.=) 's' THEN ', stable' ELSE ', volatile' END,
        CASE WHEN p.proisstrict THEN ', strict' ELSE ', called on null input' END,
        CASE WHEN p.prosupport::pg_catalog.oid OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
            THEN pg_catalog.concat(', support ', p.prosupport::pg_catalog.oid::pg_catalog.regprocedure) END,
        ', source ', pg_catalog.quote_nullable(p.prosrc),
        CASE WHEN p.probin IS NOT NULL THEN pg_catalog.concat(', library ', pg_catalog.quote_literal(p.probin)) END,
        CASE WHEN p.prosqlbody IS NOT NULL
            THEN pg_catalog.concat(', body ', pg_catalog.pg_get_function_sqlbody(p.oid)) END,
        CASE WHEN p.proconfig IS NOT NULL THEN pg_catalog.concat(', set ', (
            SELECT pg_catalog.string_agg(pg_catalog.concat(pg_catalog.split_part(o, '=', 1), ' = ',
                pg_catalog.quote_literal(pg_catalog.substr(o, pg_catalog.strpos(o, '=') OPERATOR(pg_catalog.+) 1))),
                ', ' ORDER BY o COLLATE pg_catalog."C")
            FROM pg_catalog.unnest(p.proconfig) o)) END) AS definition
FROM pg_catalog.pg_proc p
INNER JOIN reached r ON r.objid OPERATOR(pg_catalog.=) p.oid
INNER JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) p.pronamespace
INNER JOIN pg_catalog.pg_language l ON l.oid OPERATOR(pg_catalog.=) p.prolang
WHERE r.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_proc'::pg_catalog.regclass::pg_catalog.oid
UNION ALL
SELECT r.used_by, pg_catalog.concat('operator ', pg_catalog.quote_ident(n.nspname), '.', o.oprname),
    pg_catalog.concat(o.oid::pg_catalog.regoperator, ' returns ', pg_catalog.format_type(o.oprresult, NULL),
        ', computed by ', o.oprcode::pg_catalog.regprocedure)
FROM pg_catalog.pg_operator o
INNER JOIN reached r ON r.objid OPERATOR(pg_catalog.=) o.oid
INNER JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) o.oprnamespace
WHERE r.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_operator'::pg_catalog.regclass::pg_catalog.oid
UNION ALL
SELECT r.used_by,
    pg_catalog.concat('collation ', pg_catalog.quote_ident(n.nspname), '.', pg_catalog.quote_ident(c.collname)),
    pg_catalog.concat('provider ',
        CASE WHEN c.collprovider OPERATOR(pg_catalog.=) 'i' THEN 'icu'
            WHEN c.collprovider OPERATOR(pg_catalog.=) 'c' THEN 'libc' ELSE 'default' END,
        ', collate ', pg_catalog.quote_nullable(c.collcollate), ', ctype ', pg_catalog.quote_nullable(c.collctype),
        ', ICU locale ', pg_catalog.quote_nullable(c.colliculocale),
        CASE WHEN c.collisdeterministic THEN ', deterministic' ELSE ', nondeterministic' END,
        ', version ', pg_catalog.quote_nullable(c.collversion))
FROM pg_catalog.pg_collation c
INNER JOIN reached r ON r.objid OPERATOR(pg_catalog.=) c.oid
INNER JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) c.collnamespace
WHERE r.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_collation'::pg_catalog.regclass::pg_catalog.oid
UNION ALL
SELECT r.used_by, pg_catalog.concat('text search configuration ', pg_catalog.quote_ident(n.nspname), '.',
        pg_catalog.quote_ident(g.cfgname)),
    pg_catalog.concat('parser ', pg_catalog.quote_ident(pn.nspname), '.', pg_catalog.quote_ident(p.prsname),
        ', token types to dictionaries ', COALESCE((
            SELECT pg_catalog.string_agg(pg_catalog.concat(m.maptokentype, ':', m.mapseqno, ' ', x.name), ', '
                ORDER BY m.maptokentype, m.mapseqno)
            FROM pg_catalog.pg_ts_config_map m
            INNER JOIN dictionaries x ON x.oid OPERATOR(pg_catalog.=) m.mapdict
            WHERE m.mapcfg OPERATOR(pg_catalog.=) g.oid), 'none'),
        ', dictionaries ', COALESCE((
            SELECT pg_catalog.string_agg(s.dictionary, ', ' ORDER BY s.dictionary COLLATE pg_catalog."C")
            FROM (
                SELECT DISTINCT pg_catalog.concat(x.name, ' (', x.definition, ')') AS dictionary
                FROM pg_catalog.pg_ts_config_map m
                INNER JOIN dictionaries x ON x.oid OPERATOR(pg_catalog.=) m.mapdict
                WHERE m.mapcfg OPERATOR(pg_catalog.=) g.oid) s), 'none'))
FROM pg_catalog.pg_ts_config g
INNER JOIN reached r ON r.objid OPERATOR(pg_catalog.=) g.oid
INNER JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) g.cfgnamespace
INNER JOIN pg_catalog.pg_ts_parser p ON p.oid OPERATOR(pg_catalog.=) g.cfgparser
INNER JOIN pg_catalog.pg_namespace pn ON pn.oid OPERATOR(pg_catalog.=) p.prsnamespace
WHERE r.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_ts_config'::pg_catalog.regclass::pg_catalog.oid
UNION ALL
SELECT r.used_by, pg_catalog.concat('text search dictionary ', x.name), x.definition
FROM dictionaries x
INNER JOIN reached r ON r.objid OPERATOR(pg_catalog.=) x.oid
WHERE r.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_ts_dict'::pg_catalog.regclass::pg_catalog.oid
UNION ALL
SELECT w.origin, pg_catalog.concat('range type ', pg_catalog.format_type(r.rngtypid, NULL)),
    pg_catalog.concat('subtype ', pg_catalog.format_type(r.rngsubtype, NULL),
        ', operator class ', pg_catalog.quote_ident(cn.nspname), '.', pg_catalog.quote_ident(c.opcname),
        ' of ', pg_catalog.quote_ident(am.amname),
        ', collation ', COALESCE((
            SELECT pg_catalog.concat(pg_catalog.quote_ident(ln.nspname), '.', pg_catalog.quote_ident(l.collname))
            FROM pg_catalog.pg_collation l
            INNER JOIN pg_catalog.pg_namespace ln ON ln.oid OPERATOR(pg_catalog.=) l.collnamespace
            WHERE l.oid OPERATOR(pg_catalog.=) r.rngcollation), 'none'),
        ', canonical ', CASE WHEN r.rngcanonical::pg_catalog.oid OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
            THEN r.rngcanonical::pg_catalog.oid::pg_catalog.regprocedure::pg_catalog.text ELSE 'none' END,
        ', subtype difference ', CASE WHEN r.rngsubdiff::pg_catalog.oid OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
            THEN r.rngsubdiff::pg_catalog.oid::pg_catalog.regprocedure::pg_catalog.text ELSE 'none' END)
FROM types w
INNER JOIN pg_catalog.pg_range r ON r.rngtypid OPERATOR(pg_catalog.=) w.typ
INNER JOIN pg_catalog.pg_opclass c ON c.oid OPERATOR(pg_catalog.=) r.rngsubopc
INNER JOIN pg_catalog.pg_namespace cn ON cn.oid OPERATOR(pg_catalog.=) c.opcnamespace
INNER JOIN pg_catalog.pg_am am ON am.oid OPERATOR(pg_catalog.=) c.opcmethod
UNION ALL
SELECT r.used_by, pg_catalog.concat('operator class ', o.name, ' of ', pg_catalog.quote_ident(o.method)),
    o.definition
FROM opclasses o
INNER JOIN reached r ON r.objid OPERATOR(pg_catalog.=) o.oid
WHERE r.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_opclass'::pg_catalog.regclass::pg_catalog.oid
UNION ALL
SELECT x.used_by,
    pg_catalog.concat('default ', x.method, ' operator class of type ', pg_catalog.format_type(x.typ, NULL)),
    pg_catalog.concat(o.name, ', ', o.definition)
FROM defaults x
INNER JOIN opclasses o ON o.oid OPERATOR(pg_catalog.=) x.opclass
UNION ALL
SELECT w.origin, pg_catalog.concat('base type ', pg_catalog.format_type(t.oid, NULL)),
    pg_catalog.concat('input ', t.typinput::pg_catalog.oid::pg_catalog.regprocedure,
        ', output ', t.typoutput::pg_catalog.oid::pg_catalog.regprocedure,
        ', receive ', CASE WHEN t.typreceive::pg_catalog.oid OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
            THEN t.typreceive::pg_catalog.oid::pg_catalog.regprocedure::pg_catalog.text ELSE 'none' END,
        ', send ', CASE WHEN t.typsend::pg_catalog.oid OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
            THEN t.typsend::pg_catalog.oid::pg_catalog.regprocedure::pg_catalog.text ELSE 'none' END,
        ', type modifier input ', CASE WHEN t.typmodin::pg_catalog.oid OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
            THEN t.typmodin::pg_catalog.oid::pg_catalog.regprocedure::pg_catalog.text ELSE 'none' END,
        ', length ', t.typlen, ', alignment ', t.typalign,
        CASE WHEN t.typbyval THEN ', passed by value' ELSE ', passed by reference' END,
        ', storage ', CASE WHEN t.typstorage OPERATOR(pg_catalog.=) 'p' THEN 'plain'
            WHEN t.typstorage OPERATOR(pg_catalog.=) 'e' THEN 'external'
            WHEN t.typstorage OPERATOR(pg_catalog.=) 'm' THEN 'main' ELSE 'extended' END,
        ', delimiter ', pg_catalog.quote_literal(t.typdelim::pg_catalog.text))
FROM types w
INNER JOIN base_types b ON b.typ OPERATOR(pg_catalog.=) w.typ
INNER JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) w.typ
UNION ALL
SELECT w.origin,
    pg_catalog.concat(CASE WHEN t.typtype OPERATOR(pg_catalog.=) 'e' THEN 'enum type '
        WHEN t.typtype OPERATOR(pg_catalog.=) 'd' THEN 'domain ' ELSE 'composite type ' END,
        pg_catalog.format_type(t.oid, NULL)),
    CASE WHEN t.typtype OPERATOR(pg_catalog.=) 'e' THEN pg_catalog.concat('labels ', COALESCE((
            SELECT pg_catalog.string_agg(pg_catalog.quote_literal(e.enumlabel), ', ' ORDER BY e.enumsortorder)
            FROM pg_catalog.pg_enum e WHERE e.enumtypid OPERATOR(pg_catalog.=) t.oid), 'none'))
        WHEN t.typtype OPERATOR(pg_catalog.=) 'd' THEN pg_catalog.concat('over ',
            pg_catalog.format_type(t.typbasetype, t.typtypmod), CASE WHEN t.typnotnull THEN ' NOT NULL' END, (
            SELECT pg_catalog.string_agg(pg_catalog.concat(' ', d.def), '' ORDER BY d.def COLLATE pg_catalog."C")
            FROM (SELECT pg_catalog.pg_get_constraintdef(k.oid) AS def FROM pg_catalog.pg_constraint k
                WHERE k.contypid OPERATOR(pg_catalog.=) t.oid) d))
        ELSE pg_catalog.concat('fields (', (
            SELECT pg_catalog.string_agg(CASE WHEN f.attisdropped THEN 'dropped'
                ELSE pg_catalog.format_type(f.atttypid, f.atttypmod) END, ', ' ORDER BY f.attnum)
            FROM pg_catalog.pg_attribute f
            WHERE f.attrelid OPERATOR(pg_catalog.=) t.typrelid AND f.attnum OPERATOR(pg_catalog.>) 0), ')') END
FROM types w
INNER JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) w.typ
WHERE t.typtype OPERATOR(pg_catalog.=) ANY (ARRAY['e', 'd', 'c']::pg_catalog."char"[]))sql";

namespace {

// Wraps a message in a Custom error, the only error kind compare_used_objects returns.
Error custom(std::string text) { return Error(errors::Custom{std::move(text)}); }

// (used by, object) to the definitions found there, sorted: overloaded
// functions and operators share a name.
using Definitions = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;

// Groups one side's rows by (used_by, object). Overloads of one function name, or one user
// reaching the same object through several paths, land in one group. Duplicate rows are kept
// rather than merged, so the number of identical definitions in a group counts when the two sides
// are compared.
Definitions by_user_and_object(std::span<const UsedObject> rows) {
  Definitions out;
  // operator[] creates an empty vector the first time a key is met, so every row lands in a group.
  for (const UsedObject& row : rows) out[{row.used_by, row.object}].push_back(row.definition);
  // The statement has no ORDER BY, so rows arrive in no set order. Sorting each group makes the
  // joined text depend only on which definitions it holds. For example, {"f(text) ...",
  // "f(integer) ..."} and the reverse order both become "f(integer) ..." followed by "f(text)
  // ...". std::string compares bytes, so no collation enters the order.
  for (auto& [key, definitions] : out) std::sort(definitions.begin(), definitions.end());
  return out;
}

// The text of one group for the error message and the comparison. A key this side lacks shows as
// "none".
std::string shown(const Definitions& side, const Definitions::key_type& key) {
  const auto found = side.find(key);
  if (found == side.end()) return "none";
  std::string text;
  // Joins the sorted definitions with newlines, with none before the first and none after the
  // last. For example, {"a", "b"} gives "a\nb".
  for (const std::string& definition : found->second) text += (text.empty() ? "" : "\n") + definition;
  return text;
}

}  // namespace

// table is the local description and gives only the name in the message. local and remote hold
// each server's rows of the used-objects statement. Rows are matched by their (used_by, object)
// text, not by position or OID.
std::expected<void, Error> compare_used_objects(const pgt::TableInfo& table, const pgt::ReservedWords& reserved,
                                                std::span<const UsedObject> local,
                                                std::span<const UsedObject> remote) {
  const Definitions l = by_user_and_object(local);
  const Definitions r = by_user_and_object(remote);
  // Keys from both sides are merged, so an object that only one server uses is still compared. Its
  // absent side shows as "none" and fails the comparison.
  std::set<Definitions::key_type> keys;
  for (const auto& [key, definitions] : l) keys.insert(key);
  for (const auto& [key, definitions] : r) keys.insert(key);
  // std::set orders the pairs by used_by and then object, byte by byte. The error reported is
  // therefore the least differing key in that order and not the first row returned. With keys
  // ("column a", X) and ("index i", Y) both differing, the column's key is reported.
  for (const auto& key : keys) {
    const std::string local_text = shown(l, key);
    const std::string remote_text = shown(r, key);
    // Whole groups are compared as text, so one extra, missing or changed definition among an
    // object's overloads makes the group differ.
    if (local_text == remote_text) continue;
    const auto& [used_by, object] = key;
    // used_by and object are printed exactly as the statement formed them, with its own quoting.
    // Only the table's name is formatted here, with the local reserved words. Remote comes before
    // local in the message, as in the stored-values messages.
    return std::unexpected(custom("Table " + pgt::fmt_qualified_dumpable(table.object, reserved) +
                                  " cannot be imported: " + used_by + " uses " + object +
                                  ", whose definition differs on the two servers.\nRemote server:\n" +
                                  remote_text + "\nLocal server:\n" + local_text));
  }
  // Every key had the same text on both sides. This includes the case where neither side returned
  // any rows.
  return {};
}

}  // namespace relgraft
