#pragma once

// What a child relation's columns take from their parents: NOT NULL, and the
// default that the child must override when it has none of its own.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "relgraft/pgt_describer/model.h"

namespace relgraft::pgt_describer {

struct ParentsRecord {
  std::vector<uint32_t> parents;  // direct parents, in inheritance order
  bool done = false;
};

using ParentsMap = std::unordered_map<uint32_t, ParentsRecord>;
using TablesMap = std::unordered_map<uint32_t, TableInfo>;

// Sets inherited_not_null of every column of the relation and its ancestors
// (parents first, each once), gives a column without a default whose parent
// has one the default "NULL", and marks an inherited column's own default as
// separate when the parents do not already give it.
void fill_inheritance_flag(uint32_t oid, ParentsMap& parents, TablesMap& tables);

}  // namespace relgraft::pgt_describer
