#pragma once

// The catalog statements of the describer: fixed texts for the PostgreSQL 15
// catalogs, the same for the in-server reader and the client-connection reader.
// Parameters are OIDs ($1, and $2 where named), typed oid, but for the
// table-list foreign-key statement's oid[]. Every relation and type name is
// written with its schema, so that nothing but the catalog's own is read
// even where a session has a temporary object of the same name.

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace relgraft::pgt_describer::statements {

// The settings the statements run under, in the server and on a client
// connection alike.
// - search_path: left out of the path, the session's temporary schema would
//   be searched first for relations and types; named last, it never comes
//   before the catalog.
// - The output settings: the server prints the constants of a definition
//   (defaults, CHECK constraints, index predicates, partition bounds,
//   function bodies) and the values of a row by them, and some of their
//   values lose digits, name a zone by an abbreviation that several zones
//   share, or order a date's fields either way; quote_all_identifiers
//   changes every name. Under these, equal definitions print alike and
//   different ones differently, and a printed constant reads back as the
//   same value at the default settings.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kPinnedSettings{{
    {"search_path", "pg_catalog, pg_temp"},
    {"DateStyle", "ISO, YMD"},
    {"IntervalStyle", "postgres"},
    {"TimeZone", "UTC"},
    {"extra_float_digits", "3"},
    {"bytea_output", "hex"},
    {"lc_monetary", "C"},
    {"standard_conforming_strings", "on"},
    {"quote_all_identifiers", "off"},
}};

// Sets kPinnedSettings for the rest of a client session, whatever the
// server's configuration, the role or the connection's options hold; the
// first statement of every connection the statements run on.
std::string pin_session_settings();

// $1 relation: one row, the relation's own fields.
extern const std::string_view kTableInfo;
// $1 relation: its columns by number, dropped ones included.
extern const std::string_view kAttributes;
// $1 relation: check constraints by name.
extern const std::string_view kCheckConstraints;
// $1 relation: its own foreign keys by name.
extern const std::string_view kForeignKeys;
// $1 table: valid (or partitioned) and ready indexes by name.
extern const std::string_view kIndexes;
// $1 table: user triggers by name, without the clones a partition gets.
extern const std::string_view kTriggers;
// $1 partition: its copies of its parent's user triggers by name, each with
// the state of the parent's trigger.
extern const std::string_view kInheritedTriggers;
// $1 foreign key: its internal triggers, wherever they are, with the table
// and function of each, by table and function.
extern const std::string_view kForeignKeyTriggers;
// $1 sequence: one row of its parameters.
extern const std::string_view kSequence;
// $1 collation: one row with its name and schema.
extern const std::string_view kCollation;
// $1 relation: direct parents in inheritance order.
extern const std::string_view kParents;
// $1 table: the sequences its columns own, identity sequences included.
extern const std::string_view kOwnedSequences;
// $1 catalog, $2 object: comments by column number.
extern const std::string_view kComments;
// $1 catalog, $2 object: security labels by column number and provider.
extern const std::string_view kSecurityLabels;
// $1 view: one row, its query ending with ";".
extern const std::string_view kViewDefinition;
// No parameters: every keyword with its category number (0 is unreserved).
extern const std::string_view kReservedWords;
// $1 foreign table: one row, its server and its generic options.
extern const std::string_view kForeignTable;
// $1 oid[] of listed tables: every foreign key a listed table owns and every
// one of another table that references it, partition-level keys included,
// each with the top-level key it belongs to (root_ columns); one row per
// dependency row, by list position, owned keys first, then name.
extern const std::string_view kTableListForeignKeys;

}  // namespace relgraft::pgt_describer::statements
