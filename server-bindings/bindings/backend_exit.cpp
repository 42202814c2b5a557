#include "server-bindings/bindings/backend_exit.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

extern "C" {
#include "storage/ipc.h"
}

namespace orvikx::bindings::backend_exit {

namespace {

// Backend state: one backend thread.
bool registered = false;

void on_exit(int, Datum arg) { reinterpret_cast<Action>(DatumGetPointer(arg))(); }

}  // namespace

void run_at_exit(Action action) {
  if (registered) return;
  // Before the shared-memory exit: the transaction's locks still keep
  // others away from what the action touches.
  guard::call([action]() noexcept { before_shmem_exit(on_exit, PointerGetDatum(reinterpret_cast<void*>(action))); });
  registered = true;
}

}  // namespace orvikx::bindings::backend_exit
