#pragma once

// The statements of an import. The database and dependency statements run
// on both sides, so both servers answer the same text.

#include <string_view>

namespace relgraft::import_statements {

// No parameters: the current database's OID and its own default tablespace
// (what a reltablespace of 0 means in it).
extern const std::string_view kDatabase;
// $1 text[]: the OID of each name, in list order (NULL elements skipped).
// The one statement run under the caller's search_path, so that a name means
// what it means in the session: every type and function in it is qualified.
extern const std::string_view kListedNames;
// $1 oid[]: those relations, in that order, with their file paths and
// persistence.
extern const std::string_view kListedRelations;
// $1 oid: a table's TOAST table and TOAST index (is_toast 1), its indexes and
// the sequences depending on it (is_toast 0); locally also their persistence.
extern const std::string_view kDependencies;
// $1 oid[] file numbers: this session's temporary relations that have one of
// them (their files are named like an import's temporary files), in the
// columns of the listed-relations statement, without a path.
extern const std::string_view kSessionTemporaryFiles;
// $1 oid: whether the calling user may act as the owner of the relation.
extern const std::string_view kOwnership;
// Turns the JIT off for the rest of a session on the source: the import's
// catalog statements are planned costly enough to be compiled, which takes
// longer than running them and maps the compiler into the process.
extern const std::string_view kJitOff;
// No parameters: the remote server's version text.
extern const std::string_view kVersion;
// $1 varchar relname, $2 varchar schema: the remote relation of that name.
extern const std::string_view kRelationLookup;
// $1 oid[] file numbers: the remote relations that have one of them, with
// their tablespace as stored.
extern const std::string_view kRemainingFiles;
// $1 oid table: per column that is not dropped, by number, and then per
// column of each of its indexes, by index name (index_name; NULL for the
// table's own columns) and number, with its name (key_name), what its stored
// values need beyond the relation's files: whether the catalog keeps a value
// for rows stored before the column was added (atthasmissing, missing_value
// as text), and carried_oids, one line per step of a walk through the
// column's type (domains, arrays, composite fields, ranges, multiranges)
// naming the OIDs that values of the type store and the fields' layout;
// cut_short when the walk stopped early (nested too deep, or a cycle). Built-in
// types end the walk (their OIDs are the same in every cluster) unless they
// lead to a composite type. type_definitions: per domain and composite type
// of the walk, its definition as text (a domain's base type with its
// modifier, NOT NULL and constraints; a composite type's field types with
// their modifiers). composite_versions: per composite type of the walk whose
// fields carry the server's pg_attver stamp, the type and the versions.
extern const std::string_view kStoredValues;
// No parameters, run on both sides: what the files of the current database
// depend on: encoding, datcollate, datctype, datlocprovider, daticulocale,
// datcollversion (text, the last two NULL when unset) and data_checksums
// (boolean, the cluster's).
extern const std::string_view kDatabaseSettings;
// $1 oid, run on both sides: the tables a partition is a partition of,
// nearest first, each with its name (qualified and quoted), partkeydef and
// partbound (NULL unless it is a partition itself); no rows for a table that
// is not a partition.
extern const std::string_view kPartitionAncestors;

}  // namespace relgraft::import_statements
