/*
 * Runs the used-objects statement on each side for that side's table OID and compares the two row
 * sets, returning the first read error unchanged.
 */
#include "relgraft/lib/import/verify/used_objects_check.h"

#include "relgraft/lib/import/verify/catalog_rows.h"
#include "relgraft/lib/import/verify/used_objects.h"

namespace relgraft {

std::expected<void, Error> check_used_objects(LocalCatalog& local, RemoteCatalog& remote, const TableInfos& infos,
                                              const pgt_describer::ReservedWords& local_reserved) {
  // A generic lambda, since the template read_used_object cannot be passed by name without its row
  // type.
  const auto read = [](const auto& row) { return read_used_object(row); };
  auto local_objects = catalog_rows<UsedObject>(local, kUsedObjectsStatement, infos.local.object.oid, read);
  if (!local_objects) return std::unexpected(std::move(local_objects.error()));
  auto remote_objects = catalog_rows<UsedObject>(remote, kUsedObjectsStatement, infos.remote.object.oid, read);
  if (!remote_objects) return std::unexpected(std::move(remote_objects.error()));
  // The local description names the table in failures.
  return compare_used_objects(infos.local, local_reserved, *local_objects, *remote_objects);
}

}  // namespace relgraft
