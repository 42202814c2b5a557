#include "relgraft/lib/import/verify/used_objects_check.h"

#include <cstdint>
#include <vector>

#include "relgraft/lib/import/verify/used_objects.h"

namespace relgraft {

namespace {

template <class Catalog>
std::expected<std::vector<UsedObject>, Error> used_objects(Catalog& catalog, std::uint32_t table_oid) {
  auto rows = catalog.query(kUsedObjectsStatement, {table_oid});
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<UsedObject> objects;
  objects.reserve(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    auto object = read_used_object(rows->row(i));
    if (!object) return std::unexpected(std::move(object.error()));
    objects.push_back(std::move(*object));
  }
  return objects;
}

}  // namespace

std::expected<void, Error> check_used_objects(LocalCatalog& local, RemoteCatalog& remote, const TableInfos& infos,
                                              const pgt_describer::ReservedWords& local_reserved) {
  auto local_objects = used_objects(local, infos.local.object.oid);
  if (!local_objects) return std::unexpected(std::move(local_objects.error()));
  auto remote_objects = used_objects(remote, infos.remote.object.oid);
  if (!remote_objects) return std::unexpected(std::move(remote_objects.error()));
  return compare_used_objects(infos.local, local_reserved, *local_objects, *remote_objects);
}

}  // namespace relgraft
