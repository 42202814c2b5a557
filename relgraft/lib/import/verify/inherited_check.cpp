/*
 * Runs the inherited-constraint and partition-ancestor comparisons for one table whose two
 * definitions were already read. The CHECK comparison needs only those definitions. The ancestor
 * rows are read from each catalog, using each side's own OID, and only when the table is a
 * partition.
 */
#include "relgraft/lib/import/verify/inherited_check.h"

#include <string>

#include "relgraft/lib/import/verify/catalog_rows.h"
#include "relgraft/lib/import/verify/inherited.h"
#include "relgraft/lib/import/verify/statements.h"
#include "relgraft/pgt_describer/quoting.h"

namespace relgraft {

std::expected<void, Error> check_inherited(LocalCatalog& local, RemoteCatalog& remote, const TableInfos& infos,
                                           const pgt_describer::ReservedWords& local_reserved) {
  const std::string table = pgt_describer::fmt_qualified_dumpable(infos.local.object, local_reserved);
  // The checks come first, so a table that fails both is refused for its inherited checks and its
  // ancestors are never read.
  if (auto checks = compare_inherited_checks(table, infos.local, infos.remote, local_reserved); !checks)
    return checks;
  // The definitions compared equal, so both are partitions or neither is.
  if (!infos.local.ispartition) return {};
  const auto read = [](const auto& row) { return read_partition_ancestor(row); };
  auto local_ancestors =
      catalog_rows<PartitionAncestor>(local, import_statements::kPartitionAncestors, infos.local.object.oid, read);
  if (!local_ancestors) return std::unexpected(std::move(local_ancestors.error()));
  auto remote_ancestors =
      catalog_rows<PartitionAncestor>(remote, import_statements::kPartitionAncestors, infos.remote.object.oid, read);
  if (!remote_ancestors) return std::unexpected(std::move(remote_ancestors.error()));
  // A read failure on either side is returned before any comparison is made.
  return compare_partition_ancestors(table, *local_ancestors, *remote_ancestors);
}

}  // namespace relgraft
