#pragma once

// The verification half of an import: the remote server, its relations and
// their definitions against the local ones.

#include <expected>
#include <string>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/relation.h"
#include "relgraft/lib/import/remote_state.h"
#include "pg-client-additions/vantar/config.h"

namespace vantar {
class Waiter;
}

namespace relgraft {

// How the import reaches the remote server from this backend.
struct RemoteAccess {
  vantar::Waiter& waiter;
  vantar::config::Policy policy;
};

// Checks the remote server and every listed table with its dependents, and
// gives the map from remote to local files and the REL_OIDS text. Writes
// nothing. The caller pins the local search_path as every remote connection
// is pinned, so that both sides print every name outside the catalog with its
// schema and the local statements reach nothing through the caller's path.
std::expected<RemoteState, Error> prepare(const std::string& conninfo, const RelationList& local_relations,
                                          const RemoteAccess& access);

}  // namespace relgraft
