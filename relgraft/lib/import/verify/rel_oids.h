#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "relgraft/lib/error.h"

namespace relgraft {

// The remote files a backup is restricted to: remote reltablespace as stored
// (0 for the default) -> file numbers in recording order.
using RelOidsMap = std::map<std::uint32_t, std::vector<std::uint32_t>>;

// "<db>/<tablespace>/<file>:<file>\<tablespace>/<file>", tablespace 0 written
// as the remote default tablespace.
std::expected<std::string, Error> rel_oids_text(const RelOidsMap& map, std::optional<std::uint32_t> database_oid,
                                                std::optional<std::uint32_t> default_tablespace_oid);

}  // namespace relgraft
