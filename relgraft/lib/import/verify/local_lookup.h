#pragma once

// The local half of an import's set-up: the listed names resolved, the
// tables and their dependent relations locked and read through SPI.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/relation.h"
#include "relgraft/spi_helper/spi_client.h"
#include "server-bindings/pure/datum.h"

namespace relgraft {

struct LocalLookup {
  RelationList relations;
  // reltablespace as stored (0 for the default) -> directory relative to the
  // data directory; the first relation seen in a tablespace fixes it.
  std::map<std::uint32_t, std::string> tablespace_dirs;
  std::uint32_t database_oid = 0;
  std::uint32_t default_tablespace_oid = 0;
};

// One row of the listed-relations or dependency statement. Names that cannot
// be converted name `table`, the listed table of a dependency, or else the
// relation by its OID.
std::expected<Relation, Error> get_relation_from_tuple(const spi_helper::Tuple& tuple, const Relation* table = nullptr);
// The text of a 1-based column, converted from the database's encoding; NULL
// is MissingValue "column#<n>".
std::expected<std::string, Error> get_string_from_tuple(const spi_helper::Tuple& tuple, std::size_t column);

// The OIDs of the relations named by the text[] datum `tables`, in list
// order, each once; NULL elements are skipped. The names mean what they mean
// under the caller's search_path, so this runs before it is pinned. An
// element naming no relation leaves through the server's own error.
std::expected<std::vector<std::uint32_t>, Error> resolve_listed_names(spi_helper::SpiClient& client,
                                                                      orvikx::pure::datum::Datum tables);

// Takes AccessExclusiveLock on the listed tables, in OID order, to the end of
// the transaction, once the caller is seen to own each and each may be imported
// (a table, not a system, temporary or unlogged one). A table dropped while
// the lock was awaited is refused.
std::expected<void, Error> lock_listed_tables(spi_helper::SpiClient& client, std::span<const std::uint32_t> oids);

// Reads the database, the locked tables and their dependents, checks them
// once more and locks the dependents too, in OID order. Run it with a
// snapshot taken after lock_listed_tables, so that it reads what the locks
// now protect. Refuses a relation whose file path is not in a relation
// directory of this database, one whose files this session's temporary
// relation would share names with, and, with the server's own error, one
// that this session is using.
std::expected<LocalLookup, Error> look_up_local(spi_helper::SpiClient& client, std::span<const std::uint32_t> oids);

}  // namespace relgraft
