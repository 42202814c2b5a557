#pragma once

// The check of the foreign keys that touch the listed tables.

#include <expected>
#include <vector>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/compare.h"
#include "relgraft/lib/import/relation.h"
#include "relgraft/pgt_describer/model.h"

namespace vantar {
class Client;
}

namespace relgraft {

// Refuses the import, with a repair script, when a foreign key touching a
// listed table is not enforced identically and validated on the remote side.
std::expected<void, Error> check_foreign_keys(LocalCatalog& local, vantar::Client& remote,
                                              const RelationList& local_relations,
                                              const std::vector<Relation>& remote_tables,
                                              const pgt_describer::ReservedWords& local_reserved);

}  // namespace relgraft
