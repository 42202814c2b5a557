#include "server-bindings/bindings/relation_lock.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

extern "C" {
#include "access/htup_details.h"
#include "catalog/pg_class.h"
#include "storage/lmgr.h"
#include "utils/syscache.h"
}

namespace orvikx::bindings::relation_lock {

namespace {

struct CurrentFile {
  bool exists;
  std::uint32_t relfilenode;
};

}  // namespace

std::optional<std::uint32_t> lock_exclusively(std::uint32_t oid) {
  const Oid relid = oid;
  guard::call([relid]() noexcept { LockRelationOid(relid, AccessExclusiveLock); });
  // The lock took in the invalidations of whoever held it before us, so the
  // cache reads the catalogs as they are now.
  const CurrentFile file = guard::call([relid]() noexcept -> CurrentFile {
    HeapTuple tuple = SearchSysCache1(RELOID, ObjectIdGetDatum(relid));
    if (!HeapTupleIsValid(tuple)) return {false, 0};
    const std::uint32_t relfilenode = reinterpret_cast<Form_pg_class>(GETSTRUCT(tuple))->relfilenode;
    ReleaseSysCache(tuple);
    return {true, relfilenode};
  });
  if (!file.exists) return std::nullopt;
  return file.relfilenode;
}

}  // namespace orvikx::bindings::relation_lock
