#pragma once

// The check of what a listed table's rows must satisfy beyond its own
// definition: its ancestors' partition keys and bounds, and the CHECK
// constraints it inherits.

#include <expected>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/verify/compare.h"

namespace relgraft {

// `infos` as compare_tables gave them; fails naming the table.
std::expected<void, Error> check_inherited(LocalCatalog& local, RemoteCatalog& remote, const TableInfos& infos,
                                           const pgt_describer::ReservedWords& local_reserved);

}  // namespace relgraft
