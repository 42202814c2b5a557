/*
 * Refuses a writing command through the server's own checks, raising the read-only transaction
 * error before the recovery error when both apply.
 */
#include "server-bindings/bindings/writable.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

extern "C" {
#include "tcop/utility.h"
}

namespace orvikx::bindings::writable {

void require_writable(const char* command) {
  guard::call([command]() noexcept {
    PreventCommandIfReadOnly(command);
    PreventCommandDuringRecovery(command);
  });
}

}  // namespace orvikx::bindings::writable
