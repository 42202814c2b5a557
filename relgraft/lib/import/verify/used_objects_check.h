#pragma once

// The check that what computed a listed table's index entries, constraints
// and generated values is defined alike on both sides: the used-objects
// statement run on both and compared.

#include <expected>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/verify/compare.h"

namespace relgraft {

// `remote` runs on the connection of the other checks, whose search_path is
// pinned to the empty string like the local one.
std::expected<void, Error> check_used_objects(LocalCatalog& local, RemoteCatalog& remote, const TableInfos& infos,
                                              const pgt_describer::ReservedWords& local_reserved);

}  // namespace relgraft
