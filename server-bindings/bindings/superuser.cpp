/*
 * Asks the server whether the current user is a superuser, turning a raised error into
 * guard::ServerError.
 */
#include "server-bindings/bindings/superuser.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

namespace orvikx::bindings::superuser {

bool is_superuser() {
  return guard::call([]() -> bool { return ::superuser(); });
}

}  // namespace orvikx::bindings::superuser
