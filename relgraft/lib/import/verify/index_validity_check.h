#pragma once

// The check that no index of a listed table is left invalid on either side.

#include <expected>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/verify/compare.h"

namespace relgraft {

// `infos` as compare_tables gave them; fails naming the table and the index.
std::expected<void, Error> check_index_validity(LocalCatalog& local, RemoteCatalog& remote, const TableInfos& infos,
                                                const pgt_describer::ReservedWords& local_reserved);

}  // namespace relgraft
