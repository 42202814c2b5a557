#pragma once

// The verification half of an import: the remote server, its relations and
// their definitions against the local ones.

#include <expected>
#include <string>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/relation.h"
#include "relgraft/lib/import/remote_state.h"
#include "pg-client-additions/vantar/client.h"
#include "pg-client-additions/vantar/config.h"

namespace relgraft {

// How the import reaches the remote server from this backend.
struct RemoteAccess {
  vantar::Waiter& waiter;
  vantar::config::Policy policy;
};

// A verified source: the connection the verification ran over, still open,
// and what it found.
struct VerifiedSource {
  vantar::Client client;
  RemoteState state;
};

// Checks the remote server and every listed table with its dependents, and
// gives the map from remote to local files and the REL_OIDS text. Writes
// nothing. Every statement on the source reads its catalogs as they are when
// it runs. The caller pins the local search_path as every remote connection
// is pinned, so that both sides print every name outside the catalog with its
// schema and the local statements reach nothing through the caller's path.
std::expected<VerifiedSource, Error> prepare(const std::string& conninfo, const RelationList& local_relations,
                                             const RemoteAccess& access);

// The same verification once more, over the connection of `source` for the
// remote side and with the local side as the active snapshot shows it now:
// what differs is refused with the usual texts.
std::expected<void, Error> verify_again(VerifiedSource& source, const RelationList& local_relations);

}  // namespace relgraft
