#pragma once

// The check, before any table is compared, that the local database stores
// and orders values as the remote one does.

#include <expected>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/relation.h"
#include "relgraft/lib/import/verify/compare.h"

namespace relgraft {

// Fails naming every listed table (`local_relations`, quoted with the local
// reserved words) when the two databases differ in what the files depend on.
std::expected<void, Error> check_databases(LocalCatalog& local, RemoteCatalog& remote,
                                           const RelationList& local_relations,
                                           const pgt_describer::ReservedWords& local_reserved);

}  // namespace relgraft
