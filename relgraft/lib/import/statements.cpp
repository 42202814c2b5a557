#include "relgraft/lib/import/statements.h"

namespace relgraft::import_statements {

const std::string_view kDatabase =
    "SELECT oid, dattablespace AS default_tablespace_oid\n"
    "FROM pg_catalog.pg_database\n"
    "WHERE datname = pg_catalog.current_database()";

const std::string_view kListedNames =
    "SELECT name::pg_catalog.regclass::pg_catalog.oid AS oid\n"
    "FROM pg_catalog.unnest($1::pg_catalog.text[]) WITH ORDINALITY AS names(name, position)\n"
    "WHERE name IS NOT NULL\n"
    "ORDER BY position";

const std::string_view kListedRelations =
    "SELECT oid, relname, (SELECT nspname FROM pg_catalog.pg_namespace a WHERE a.oid = c.relnamespace) relnsname,\n"
    "    reltablespace, relfilenode, pg_catalog.ascii(relkind) relkind, pg_catalog.pg_relation_filepath(oid) relpath,\n"
    "    reltoastrelid, 0::integer is_toast, relpersistence\n"
    "FROM pg_catalog.unnest($1::pg_catalog.oid[]) WITH ORDINALITY AS oids(__oid__, position)\n"
    "INNER JOIN pg_catalog.pg_class c ON c.oid = oids.__oid__\n"
    "ORDER BY oids.position";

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

const std::string_view kOwnership =
    "SELECT pg_catalog.pg_has_role(relowner, 'USAGE') AS owns\n"
    "FROM pg_catalog.pg_class\n"
    "WHERE oid = $1::pg_catalog.oid";

const std::string_view kSessionTemporaryFiles =
    "SELECT oid, relname, (SELECT nspname FROM pg_catalog.pg_namespace a WHERE a.oid = c.relnamespace) relnsname,\n"
    "    reltablespace, relfilenode, pg_catalog.ascii(relkind) relkind, NULL::pg_catalog.text relpath,\n"
    "    reltoastrelid, 0::integer is_toast, relpersistence\n"
    "FROM pg_catalog.pg_class c\n"
    "WHERE relpersistence = 't' AND NOT pg_catalog.pg_is_other_temp_schema(relnamespace)\n"
    "AND relfilenode = ANY ($1::pg_catalog.oid[])";

const std::string_view kVersion = "SELECT pg_catalog.version()";

const std::string_view kRelationLookup =
    "SELECT oid, relname, (SELECT nspname FROM pg_catalog.pg_namespace a WHERE a.oid = c.relnamespace) relnsname,\n"
    "    reltablespace, relfilenode, pg_catalog.ascii(relkind) relkind, pg_catalog.pg_relation_filepath(oid) relpath, "
    "reltoastrelid\n"
    "FROM pg_catalog.pg_class c\n"
    "WHERE c.relname = $1::pg_catalog.varchar\n"
    "AND c.relnamespace = (SELECT a.oid FROM pg_catalog.pg_namespace a WHERE a.nspname = $2::pg_catalog.varchar)";

const std::string_view kRemainingFiles =
    "SELECT reltablespace, relfilenode FROM pg_catalog.pg_class\n"
    "WHERE relfilenode = ANY ($1::pg_catalog.oid[])";

}  // namespace relgraft::import_statements
