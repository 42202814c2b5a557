#pragma once

// The local half of an import's set-up: the database, the listed tables and
// their dependent relations, read through SPI.

#include <cstdint>
#include <expected>
#include <map>
#include <string>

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

// One row of the listed-relations or dependency statement.
std::expected<Relation, Error> get_relation_from_tuple(const spi_helper::Tuple& tuple);
// The text of a 1-based column, invalid UTF-8 replaced; NULL is MissingValue "column#<n>".
std::expected<std::string, Error> get_string_from_tuple(const spi_helper::Tuple& tuple, std::size_t column);

// Reads the database, the relations named by the text[] datum `tables` and
// their dependents. Refuses relations that are not tables or materialized
// views, system relations, and tables the calling user does not own. An
// element naming no relation leaves through the server's own error.
std::expected<LocalLookup, Error> look_up_local(spi_helper::SpiClient& client, orvikx::pure::datum::Datum tables);

}  // namespace relgraft
