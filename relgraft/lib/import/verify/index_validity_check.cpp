#include "relgraft/lib/import/verify/index_validity_check.h"

#include <cstdint>
#include <string>
#include <vector>

#include "relgraft/lib/import/verify/index_validity.h"
#include "relgraft/pgt_describer/quoting.h"

namespace relgraft {

namespace {

template <pgt_describer::CatalogConnection C>
std::expected<std::vector<IndexValidity>, Error> index_validity(C& conn, std::uint32_t oid) {
  PGT_TRY(auto rows, conn.query(kIndexValidityStatement, {oid}));
  std::vector<IndexValidity> indexes;
  indexes.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    PGT_TRY(IndexValidity index, read_index_validity(rows.row(i)));
    indexes.push_back(std::move(index));
  }
  return indexes;
}

}  // namespace

std::expected<void, Error> check_index_validity(LocalCatalog& local, RemoteCatalog& remote, const TableInfos& infos,
                                                const pgt_describer::ReservedWords& local_reserved) {
  auto local_indexes = index_validity(local, infos.local.object.oid);
  if (!local_indexes) return std::unexpected(std::move(local_indexes.error()));
  auto remote_indexes = index_validity(remote, infos.remote.object.oid);
  if (!remote_indexes) return std::unexpected(std::move(remote_indexes.error()));
  const std::string table = pgt_describer::fmt_qualified_dumpable(infos.local.object, local_reserved);
  return compare_index_validity(table, *local_indexes, *remote_indexes, local_reserved);
}

}  // namespace relgraft
