#pragma once

#include <cstdint>
#include <expected>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/hand_over/owner_map.h"
#include "relgraft/lib/import/hand_over/partial_log_update_params.h"
#include "relgraft/lib/import/remote_state.h"

namespace relgraft {

// A database and what a relation's tablespace 0 means in it.
struct DatabaseIds {
  std::uint32_t database_oid = 0;
  std::uint32_t default_tablespace_oid = 0;
};

// One remote and one local node per file-map entry, in the map's order, into
// `params`; a local relation without owner is MissingValue "rel_owner_dict".
std::expected<void, Error> fill_node_arrays(const FileMap& file_map, const OwnerMap& owners, DatabaseIds remote,
                                            DatabaseIds local, PartialLogUpdateParams& params);

}  // namespace relgraft
