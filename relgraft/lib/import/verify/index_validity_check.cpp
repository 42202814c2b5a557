/*
 * Reads one table's indexes on each side with the same statement, each bound to that side's own
 * table OID, and passes both lists to compare_index_validity. A failed read is returned as it
 * came, and the local side is read first. The table in the message is named from the local
 * definition, quoted with the local reserved words.
 */
#include "relgraft/lib/import/verify/index_validity_check.h"

#include <string>

#include "relgraft/lib/import/verify/catalog_rows.h"
#include "relgraft/lib/import/verify/index_validity.h"
#include "relgraft/pgt_describer/quoting.h"

namespace relgraft {

std::expected<void, Error> check_index_validity(LocalCatalog& local, RemoteCatalog& remote, const TableInfos& infos,
                                                const pgt_describer::ReservedWords& local_reserved) {
  const auto read = [](const auto& row) { return read_index_validity(row); };
  auto local_indexes = catalog_rows<IndexValidity>(local, kIndexValidityStatement, infos.local.object.oid, read);
  if (!local_indexes) return std::unexpected(std::move(local_indexes.error()));
  auto remote_indexes = catalog_rows<IndexValidity>(remote, kIndexValidityStatement, infos.remote.object.oid, read);
  if (!remote_indexes) return std::unexpected(std::move(remote_indexes.error()));
  const std::string table = pgt_describer::fmt_qualified_dumpable(infos.local.object, local_reserved);
  return compare_index_validity(table, *local_indexes, *remote_indexes, local_reserved);
}

}  // namespace relgraft
