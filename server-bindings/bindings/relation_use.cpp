#include "server-bindings/bindings/relation_use.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

extern "C" {
#include "access/relation.h"
#include "commands/tablecmds.h"
}

namespace orvikx::bindings::relation_use {

void require_not_in_use(std::uint32_t oid, const char* command) {
  const Oid relid = oid;
  // Opened without a lock of its own: the caller's is held. Should the check
  // raise, the transaction's abort lets go of the reference.
  guard::call([relid, command]() noexcept {
    Relation rel = relation_open(relid, NoLock);
    CheckTableNotInUse(rel, command);
    relation_close(rel, NoLock);
  });
}

}  // namespace orvikx::bindings::relation_use
