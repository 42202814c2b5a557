#pragma once

#include <cstdint>
#include <unordered_map>

#include "relgraft/lib/import/relation.h"

namespace relgraft {

// Local relation OID -> the listed table it belongs to: 0 for a listed table,
// the table's OID for its dependencies. A dependency shared by two tables
// belongs to the later one.
using OwnerMap = std::unordered_map<std::uint32_t, std::uint32_t>;

OwnerMap build_owner_map(const RelationList& relations);

}  // namespace relgraft
