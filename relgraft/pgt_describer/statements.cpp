/*
 * Holds the SQL text that the describer sends to the catalogs, one constant per read, plus the
 * builder of the statement that pins session settings. Most statements take the OID of one object
 * as $1; kComments and kSecurityLabels take the catalog's OID as $1 and the object's OID as $2,
 * and kTableListForeignKeys takes an OID array. Catalog objects are mostly qualified with
 * pg_catalog, and the last statement also spells its comparisons as OPERATOR(pg_catalog.=), so
 * that objects in the search path do not change what those parts mean. Most reads end with an
 * ORDER BY, so equal catalogs give the same rows in the same order.
 */
#include "relgraft/pgt_describer/statements.h"

namespace relgraft::pgt_describer::statements {

// Builds one SELECT that calls set_config for each pair in kPinnedSettings, passing false as the
// third argument so each value lasts for the session and not just the transaction; two pairs (a,
// x) and (b, y) give SELECT pg_catalog.set_config('a', 'x', false), pg_catalog.set_config('b',
// 'y', false).
std::string pin_session_settings() {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < kPinnedSettings.size(); ++i) {
    const auto& [name, value] = kPinnedSettings[i];
    if (i > 0) sql += ", ";
    sql += "pg_catalog.set_config('" + std::string(name) + "', '" + std::string(value) + "', false)";
  }
  return sql;
}

// Privileges are compared with the initial privileges in both directions; the
// column privileges only decide whether access privileges matter at all.
const std::string_view kTableInfo = R"sql(SELECT c.tableoid, c.oid, c.relname,
(SELECT pg_catalog.array_agg(acl ORDER BY row_n) FROM pg_catalog.unnest(COALESCE(c.relacl, pg_catalog.acldefault(CASE WHEN c.relkind = 'S' THEN 's' ELSE 'r' END::pg_catalog."char", c.relowner))) WITH ORDINALITY AS perm(acl,row_n) WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.unnest(COALESCE(pip.initprivs, pg_catalog.acldefault(CASE WHEN c.relkind = 'S' THEN 's' ELSE 'r' END::pg_catalog."char", c.relowner))) AS init(init_acl) WHERE acl = init_acl))::pg_catalog.text[] AS relacl,
(SELECT pg_catalog.array_agg(acl ORDER BY row_n) FROM pg_catalog.unnest(COALESCE(pip.initprivs, pg_catalog.acldefault(CASE WHEN c.relkind = 'S' THEN 's' ELSE 'r' END::pg_catalog."char", c.relowner))) WITH ORDINALITY AS initp(acl,row_n) WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.unnest(COALESCE(c.relacl, pg_catalog.acldefault(CASE WHEN c.relkind = 'S' THEN 's' ELSE 'r' END::pg_catalog."char", c.relowner))) AS permp(orig_acl) WHERE acl = orig_acl))::pg_catalog.text[] AS rrelacl,
c.relkind,
(
SELECT nspname
FROM pg_catalog.pg_namespace ns
WHERE ns.oid = c.relnamespace
) AS relnamespace,
(
SELECT rolname
FROM pg_catalog.pg_roles
WHERE oid = c.relowner
) AS rolname,
c.relchecks, c.relhastriggers, c.relhasindex, c.relhasrules, 'f'::pg_catalog.bool AS relhasoids,
c.relrowsecurity, c.relforcerowsecurity,
c.relfrozenxid::pg_catalog.text::bigint AS relfrozenxid, c.relminmxid::pg_catalog.text::bigint AS relminmxid,
tc.oid AS toid, tc.relfrozenxid::pg_catalog.text::bigint AS tfrozenxid, tc.relminmxid::pg_catalog.text::bigint AS tminmxid,
c.relpersistence, c.relispopulated, c.relreplident, c.relpages, am.amname,
CASE WHEN c.reloftype <> 0 THEN c.reloftype::pg_catalog.regtype ELSE NULL END::pg_catalog.text AS reloftype,
d.refobjid AS owning_tab, d.refobjsubid AS owning_col,
(
SELECT spcname
FROM pg_catalog.pg_tablespace t
WHERE t.oid = c.reltablespace
) AS reltablespace,
pg_catalog.array_remove(pg_catalog.array_remove(c.reloptions,'check_option=local'),'check_option=cascaded') AS reloptions,
CASE
WHEN 'check_option=local' = ANY (c.reloptions) THEN 'LOCAL'::pg_catalog.text
WHEN 'check_option=cascaded' = ANY (c.reloptions) THEN 'CASCADED'::pg_catalog.text
ELSE NULL
END AS checkoption,
tc.reloptions AS toast_reloptions,
c.relkind = 'S' AND EXISTS (
SELECT 1
FROM pg_catalog.pg_depend
WHERE classid = 'pg_catalog.pg_class'::pg_catalog.regclass AND objid = c.oid AND objsubid = 0 AND refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND deptype = 'i'
) AS is_identity_sequence,
EXISTS (
SELECT 1
FROM pg_catalog.pg_attribute at
LEFT JOIN pg_catalog.pg_init_privs pip ON (c.oid = pip.objoid AND pip.classoid = 'pg_catalog.pg_class'::pg_catalog.regclass AND pip.objsubid = at.attnum)
WHERE at.attrelid = c.oid AND ((SELECT pg_catalog.array_agg(acl ORDER BY row_n) FROM pg_catalog.unnest(COALESCE(at.attacl, pg_catalog.acldefault('c',c.relowner))) WITH ORDINALITY AS perm(acl,row_n) WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.unnest(COALESCE(pip.initprivs, pg_catalog.acldefault('c',c.relowner))) AS init(init_acl) WHERE acl = init_acl)) IS NOT NULL OR (SELECT pg_catalog.array_agg(acl ORDER BY row_n) FROM pg_catalog.unnest(COALESCE(pip.initprivs, pg_catalog.acldefault('c',c.relowner))) WITH ORDINALITY AS initp(acl,row_n) WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.unnest(COALESCE(at.attacl, pg_catalog.acldefault('c',c.relowner))) AS permp(orig_acl) WHERE acl = orig_acl)) IS NOT NULL OR NULL IS NOT NULL OR NULL IS NOT NULL)
) AS changed_acl,
pg_catalog.pg_get_partkeydef(c.oid) AS partkeydef,
c.relispartition AS ispartition,
pg_catalog.pg_get_expr(c.relpartbound, c.oid) AS partbound
FROM pg_catalog.pg_class c
LEFT JOIN pg_catalog.pg_depend d ON (c.relkind = 'S' AND d.classid = c.tableoid AND d.objid = c.oid AND d.objsubid = 0 AND d.refclassid = c.tableoid AND d.deptype IN ('a', 'i'))
LEFT JOIN pg_catalog.pg_class tc ON (c.reltoastrelid = tc.oid AND c.relkind <> 'p')
LEFT JOIN pg_catalog.pg_am am ON (c.relam = am.oid) LEFT JOIN pg_catalog.pg_init_privs pip ON (c.oid = pip.objoid AND pip.classoid = 'pg_catalog.pg_class'::pg_catalog.regclass AND pip.objsubid = 0)
WHERE c.oid = $1::pg_catalog.oid AND c.relkind in ('r', 'S', 'v', 'c', 'm', 'f', 'p'))sql";

// Reads every user column (attnum > 0), dropped ones included, in attnum order, so that is_printed
// and the column order can be decided in C++. attcollation is 0 when the column uses its type's
// collation, attmissingval is read only for live columns, foreign-data options come quoted and
// joined by a comma and newline, and adsrc is the column's expression from pg_attrdef.
const std::string_view kAttributes = R"sql(SELECT a.attnum, a.attname, a.atttypmod, a.attstattarget, a.attstorage, t.typstorage, a.attnotnull, a.atthasdef, a.attisdropped, a.attlen,
a.attalign, a.attbyval, a.attislocal, pg_catalog.format_type(t.oid, a.atttypmod) AS atttypname,
a.attgenerated,
CASE WHEN a.atthasmissing AND NOT a.attisdropped THEN a.attmissingval ELSE null END::pg_catalog.text AS attmissingval,
a.attidentity,
pg_catalog.array_to_string(ARRAY(
SELECT pg_catalog.quote_ident(option_name) || ' ' || pg_catalog.quote_literal(option_value)
FROM pg_catalog.pg_options_to_table(attfdwoptions)
ORDER BY option_name), E',
    '
) AS attfdwoptions,
CASE WHEN a.attcollation <> t.typcollation THEN a.attcollation ELSE 0 END AS attcollation,
array_to_string(a.attoptions, ', ') AS attoptions,
pg_catalog.pg_get_expr(ad.adbin, ad.adrelid) AS adsrc
FROM pg_catalog.pg_attribute a
LEFT JOIN pg_catalog.pg_type t ON a.atttypid = t.oid
LEFT JOIN pg_catalog.pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum
WHERE a.attrelid = $1::pg_catalog.oid AND a.attnum > 0::pg_catalog.int2
ORDER BY a.attnum)sql";

// Local and inherited check constraints both come back, with conislocal and convalidated, ordered
// by name so the script stays stable.
const std::string_view kCheckConstraints = R"sql(SELECT tableoid, oid, conname, pg_catalog.pg_get_constraintdef(oid) AS consrc,
conislocal, convalidated
FROM pg_catalog.pg_constraint
WHERE conrelid = $1::pg_catalog.oid
AND contype = 'c'
ORDER BY conname)sql";

// Name order, so the same definition always gives the same script.
const std::string_view kForeignKeys = R"sql(SELECT tableoid, oid, conname, confrelid, conindid, pg_catalog.pg_get_constraintdef(oid) AS condef
FROM pg_catalog.pg_constraint
WHERE conrelid = $1::pg_catalog.oid
AND conparentid = 0
AND contype = 'f'
ORDER BY conname)sql";

// Lists the ready indexes of one relation, keeping indexes that are not valid only when the
// relation is partitioned. The constraint columns are filled only when the index backs a primary
// key, unique or exclusion constraint, and parentidx is set when pg_inherits ties the index to a
// parent index, which comes_with_attach checks. indstatcols and indstatvals are parallel arrays,
// in attnum order, of the index columns whose statistics target is not negative.
const std::string_view kIndexes = R"sql(SELECT t.tableoid, t.oid, t.relname AS indexname, inh.inhparent AS parentidx,
pg_catalog.pg_get_indexdef(i.indexrelid) AS indexdef,
i.indnkeyatts AS indnkeyatts,
i.indnatts AS indnatts,
i.indkey::smallint[],
i.indisclustered,
i.indisreplident,
c.contype,
c.conname,
c.condeferrable,
c.condeferred,
c.tableoid AS contableoid,
c.oid AS conoid,
pg_catalog.pg_get_constraintdef(c.oid, false) AS condef,
(
SELECT spcname
FROM pg_catalog.pg_tablespace s
WHERE s.oid = t.reltablespace
) AS tablespace,
t.reloptions AS indreloptions,
(
SELECT pg_catalog.array_agg(attnum ORDER BY attnum)
FROM pg_catalog.pg_attribute
WHERE attrelid = i.indexrelid
AND attstattarget >= 0
) AS indstatcols,
(
SELECT pg_catalog.array_agg(attstattarget ORDER BY attnum)
FROM pg_catalog.pg_attribute
WHERE attrelid = i.indexrelid
AND attstattarget >= 0
) AS indstatvals
FROM pg_catalog.pg_index i
JOIN pg_catalog.pg_class t ON (t.oid = i.indexrelid)
JOIN pg_catalog.pg_class t2 ON (t2.oid = i.indrelid)
LEFT JOIN pg_catalog.pg_constraint c ON (i.indrelid = c.conrelid AND i.indexrelid = c.conindid AND c.contype IN ('p','u','x'))
LEFT JOIN pg_catalog.pg_inherits inh ON (inh.inhrelid = indexrelid)
WHERE i.indrelid = $1::pg_catalog.oid AND (i.indisvalid OR t2.relkind = 'p') AND i.indisready
ORDER BY indexname)sql";

// A partition's clones of its parent's triggers come back with ATTACH
// PARTITION; writing them again would fail.
const std::string_view kTriggers = R"sql(SELECT tgname, tgfoid::pg_catalog.regproc AS tgfname, pg_catalog.pg_get_triggerdef(oid, false) AS tgdef,
tgenabled, tableoid, oid
FROM pg_catalog.pg_trigger t
WHERE tgrelid = $1::pg_catalog.oid
AND NOT tgisinternal
AND tgparentid = 0
ORDER BY tgname)sql";

// Pairs each trigger cloned from a parent with that parent trigger, so
// dump_inherited_trigger_states can compare the clone's tgenabled with the parent's.
const std::string_view kInheritedTriggers = R"sql(SELECT t.tgname, t.tgenabled, p.tgenabled AS parent_tgenabled
FROM pg_catalog.pg_trigger t
INNER JOIN pg_catalog.pg_trigger p ON p.oid = t.tgparentid
WHERE t.tgrelid = $1::pg_catalog.oid
AND NOT t.tgisinternal
ORDER BY t.tgname)sql";

// Reads the internal triggers that belong to one foreign key constraint, on whichever table they
// sit, naming that table and the trigger function; the ORDER BY keeps the appended states in the
// same order on every run.
const std::string_view kForeignKeyTriggers = R"sql(SELECT t.tgenabled,
(
SELECT nspname
FROM pg_catalog.pg_namespace ns
WHERE ns.oid = c.relnamespace
) AS relnamespace,
c.relname,
(
SELECT nspname
FROM pg_catalog.pg_namespace ns
WHERE ns.oid = f.pronamespace
) AS funcnamespace,
f.proname AS funcname
FROM pg_catalog.pg_trigger t
INNER JOIN pg_catalog.pg_class c ON c.oid = t.tgrelid
INNER JOIN pg_catalog.pg_proc f ON f.oid = t.tgfoid
WHERE t.tgconstraint = $1::pg_catalog.oid
AND t.tgisinternal
ORDER BY relnamespace, c.relname, f.proname)sql";

// One row of a sequence's settings, its type written out by format_type, such as bigint.
const std::string_view kSequence = R"sql(SELECT pg_catalog.format_type(seqtypid, NULL) as seqtypid, seqstart, seqincrement, seqmax, seqmin, seqcache, seqcycle
FROM pg_catalog.pg_sequence
WHERE seqrelid = $1::pg_catalog.oid)sql";

// One collation's name, schema and owner, looked up by OID.
const std::string_view kCollation = R"sql(SELECT tableoid, oid, collname,
(
SELECT nspname
FROM pg_catalog.pg_namespace n
WHERE n.oid = collnamespace
) AS collnamespace,
(
SELECT rolname
FROM pg_catalog.pg_roles
WHERE oid = collowner
) AS rolname
FROM pg_catalog.pg_collation
WHERE oid = $1::pg_catalog.oid)sql";

// Inheritance order decides the column order of a child.
const std::string_view kParents = R"sql(SELECT i.inhparent, c.relname, n.nspname
FROM pg_catalog.pg_inherits i
INNER JOIN pg_catalog.pg_class c ON c.oid = i.inhparent
LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
WHERE i.inhrelid = $1::pg_catalog.oid
ORDER BY i.inhseqno)sql";

// Sequences tied to a table by an automatic ('a') or internal ('i') dependency, the kinds that
// OWNED BY and identity columns create, ordered by sequence name and then by schema.
const std::string_view kOwnedSequences = R"sql(SELECT c.oid AS seqoid
FROM pg_catalog.pg_depend d
INNER JOIN pg_catalog.pg_class c ON c.oid = d.objid AND d.classid = c.tableoid AND d.objid = c.oid AND d.objsubid = 0 AND d.refclassid = c.tableoid AND d.deptype IN ('a', 'i')
WHERE d.refobjid = $1::pg_catalog.oid
AND c.relkind = 'S'
ORDER BY c.relname, (SELECT nspname FROM pg_catalog.pg_namespace n WHERE n.oid = c.relnamespace))sql";

// Ordering by objsubid puts an object's own comment, subid 0, ahead of its columns' comments, and
// dump_comment relies on that.
const std::string_view kComments = R"sql(SELECT description, objsubid
FROM pg_catalog.pg_description
WHERE classoid = $1::pg_catalog.oid
AND objoid = $2::pg_catalog.oid
ORDER BY objsubid)sql";

// Labels sorted by objsubid and then by provider name, which decides which label dump_sequence
// keeps.
const std::string_view kSecurityLabels = R"sql(SELECT label, provider, objsubid
FROM pg_catalog.pg_seclabel
WHERE classoid = $1::pg_catalog.oid
AND objoid = $2::pg_catalog.oid
ORDER BY objsubid, provider)sql";

// The view's query text as pg_get_viewdef renders it; dump_table_info appends it after AS.
const std::string_view kViewDefinition =
    R"sql(SELECT pg_catalog.pg_get_viewdef($1::pg_catalog.oid) AS viewdef)sql";

// Lists the server's keywords with each category letter mapped to a number: U to 0, C to 1, T to
// 2, R to 3, and anything else to -1. pg_get_keywords returns records, so they are gathered into
// one array and unnested with a column definition list to reach the word and flag fields.
const std::string_view kReservedWords = R"sql(WITH s as (
SELECT pg_catalog.pg_get_keywords() as word_record
), sa as (
SELECT array_agg(word_record) as ar
FROM s
)
SELECT word,
CASE
WHEN flag = 'U'
THEN 0
WHEN flag = 'C'
THEN 1
WHEN flag = 'T'
THEN 2
WHEN flag = 'R'
THEN 3
ELSE -1
END::smallint as word_type
FROM unnest((SELECT ar FROM sa)::pg_catalog.record[]) as line(word varchar, flag pg_catalog."char", barelabel boolean, flag_desc varchar, baredesc pg_catalog.text))sql";

// The options as the column options are written; NULL when there are none,
// since an empty OPTIONS list does not parse.
const std::string_view kForeignTable = R"sql(SELECT s.srvname,
NULLIF(pg_catalog.array_to_string(ARRAY(
SELECT pg_catalog.quote_ident(option_name) || ' ' || pg_catalog.quote_literal(option_value)
FROM pg_catalog.pg_options_to_table(ft.ftoptions)
ORDER BY option_name), E',
    '
), '') AS ftoptions
FROM pg_catalog.pg_foreign_table ft
LEFT JOIN pg_catalog.pg_foreign_server s ON s.oid = ft.ftserver
WHERE ft.ftrelid = $1::pg_catalog.oid)sql";

// Each listed table's position comes from the array itself (WITH ORDINALITY),
// so the order holds whatever plan the server picks; the owner's OID breaks
// ties between equally named keys of different tables. A key to or from a
// partitioned table has a child key on each partition; such a child touches
// the partition, and the root_ columns name the top-level key it belongs to,
// the one a user can drop and recreate. The server keeps conparentid a tree.
const std::string_view kTableListForeignKeys = R"sql(WITH RECURSIVE idata as MATERIALIZED (
SELECT oid, priority from pg_catalog.unnest($1::pg_catalog.oid[]) WITH ORDINALITY line(oid, priority)
), fkeys as MATERIALIZED (
SELECT cns.oid, cns.conname, dep.refobjid, i.priority,
cns.conrelid OPERATOR(pg_catalog.=) dep.refobjid as is_owner,
cns.conrelid OPERATOR(pg_catalog.=) any($1::pg_catalog.oid[]) as in_list
FROM idata i
INNER JOIN pg_catalog.pg_depend dep ON dep.refobjid OPERATOR(pg_catalog.=) i.oid
INNER JOIN pg_catalog.pg_constraint cns on cns.oid OPERATOR(pg_catalog.=) dep.objid
and cns.contype OPERATOR(pg_catalog.=) 'f'
), ffkeys as (
SELECT oid, refobjid, priority, is_owner, is_owner AND in_list as is_cross
FROM fkeys
WHERE is_owner OR (NOT in_list)
), ancestry (oid, ancestor, parent, depth) as (
SELECT DISTINCT c.oid, c.oid, c.conparentid, 0
FROM ffkeys fk
INNER JOIN pg_catalog.pg_constraint c ON c.oid OPERATOR(pg_catalog.=) fk.oid
UNION ALL
SELECT a.oid, c.oid, c.conparentid, a.depth OPERATOR(pg_catalog.+) 1
FROM ancestry a
INNER JOIN pg_catalog.pg_constraint c ON c.oid OPERATOR(pg_catalog.=) a.parent
), roots as (
SELECT DISTINCT ON (oid) oid, ancestor as root
FROM ancestry
ORDER BY oid, depth DESC
)
SELECT p.conrelid, p.tableoid, p.oid, p.conname, p.confrelid, p.conindid, pg_catalog.pg_get_constraintdef(p.oid) AS condef,
(
SELECT nspname
FROM pg_catalog.pg_namespace ns
WHERE ns.oid OPERATOR(pg_catalog.=) c.relnamespace
) as relnamespace, is_cross,
r.conrelid AS root_conrelid, r.oid AS root_oid, r.conname AS root_conname, r.confrelid AS root_confrelid,
pg_catalog.pg_get_constraintdef(r.oid) AS root_condef,
(
SELECT ns.nspname
FROM pg_catalog.pg_namespace ns
INNER JOIN pg_catalog.pg_class rc ON rc.relnamespace OPERATOR(pg_catalog.=) ns.oid
WHERE rc.oid OPERATOR(pg_catalog.=) r.conrelid
) as root_relnamespace
FROM ffkeys fk
INNER JOIN pg_catalog.pg_constraint p ON p.oid OPERATOR(pg_catalog.=) fk.oid
INNER JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) p.conrelid
INNER JOIN roots ON roots.oid OPERATOR(pg_catalog.=) fk.oid
INNER JOIN pg_catalog.pg_constraint r ON r.oid OPERATOR(pg_catalog.=) roots.root
ORDER BY fk.priority, fk.is_owner desc, p.conname, p.conrelid)sql";

}  // namespace relgraft::pgt_describer::statements
