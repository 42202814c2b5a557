/*
 * Builds the owner map by walking the listed tables in order, where a later write for the same OID
 * overwrites an earlier one.
 */
#include "relgraft/lib/import/hand_over/owner_map.h"

namespace relgraft {

OwnerMap build_owner_map(const RelationList& relations) {
  OwnerMap owners;
  for (const auto& [table, dependencies] : relations) {
    owners[table.oid] = 0;
    for (const Relation& dependency : dependencies) owners[dependency.oid] = table.oid;
  }
  return owners;
}

}  // namespace relgraft
