#pragma once

// The check that a listed table's values read back after the import: the
// stored-values statement run on both sides under the output settings that
// the call pins on each.

#include <cstdint>
#include <expected>
#include <string>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/verify/compare.h"

namespace vantar {
class Client;
struct Statement;
}

namespace relgraft {

// `statement` is the stored-values statement prepared on the remote server.
// Fails unless every column of the table and of its indexes keeps the same
// missing value on both sides, the types of its values are defined alike,
// and its values carry the same OIDs and composite type versions. The
// indexes must have been matched by name first.
std::expected<void, Error> check_stored_values(LocalCatalog& local, vantar::Client& remote,
                                               const vantar::Statement& statement, const TableInfos& infos,
                                               const pgt_describer::ReservedWords& local_reserved);

}  // namespace relgraft
