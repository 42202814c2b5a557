#include "relgraft/lib/import/verify/inherited_check.h"

#include <string>
#include <vector>

#include "relgraft/lib/import/verify/inherited.h"
#include "relgraft/lib/import/verify/statements.h"
#include "relgraft/pgt_describer/quoting.h"

namespace relgraft {

namespace {

template <pgt_describer::CatalogConnection C>
std::expected<std::vector<PartitionAncestor>, Error> partition_ancestors(C& conn, std::uint32_t oid) {
  PGT_TRY(auto rows, conn.query(import_statements::kPartitionAncestors, {oid}));
  std::vector<PartitionAncestor> ancestors;
  ancestors.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    PGT_TRY(PartitionAncestor ancestor, read_partition_ancestor(rows.row(i)));
    ancestors.push_back(std::move(ancestor));
  }
  return ancestors;
}

}  // namespace

std::expected<void, Error> check_inherited(LocalCatalog& local, RemoteCatalog& remote, const TableInfos& infos,
                                           const pgt_describer::ReservedWords& local_reserved) {
  const std::string table = pgt_describer::fmt_qualified_dumpable(infos.local.object, local_reserved);
  if (auto checks = compare_inherited_checks(table, infos.local, infos.remote, local_reserved); !checks)
    return checks;
  // The definitions compared equal, so both are partitions or neither is.
  if (!infos.local.ispartition) return {};
  auto local_ancestors = partition_ancestors(local, infos.local.object.oid);
  if (!local_ancestors) return std::unexpected(std::move(local_ancestors.error()));
  auto remote_ancestors = partition_ancestors(remote, infos.remote.object.oid);
  if (!remote_ancestors) return std::unexpected(std::move(remote_ancestors.error()));
  return compare_partition_ancestors(table, *local_ancestors, *remote_ancestors);
}

}  // namespace relgraft
