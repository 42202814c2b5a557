#include "server-bindings/bindings/pg_guard.h"

#include "server-bindings/bindings/server.h"

namespace orvikx::bindings::guard {

namespace {
// Backend state: one backend thread, one flag.
bool in_flight = false;
}  // namespace

bool server_error_in_flight() noexcept { return in_flight; }

namespace detail {

bool run(Thunk fn, void* ctx) noexcept {
  MemoryContext saved = CurrentMemoryContext;
  volatile bool failed = false;
  PG_TRY();
  {
    fn(ctx);
  }
  PG_CATCH();
  {
    // errfinish leaves ErrorContext current; the error data itself stays on
    // the server's error stack for the boundary.
    MemoryContextSwitchTo(saved);
    failed = true;
  }
  PG_END_TRY();
  if (failed) in_flight = true;
  return !failed;
}

}  // namespace detail

void rethrow_server_error() noexcept {
  in_flight = false;
  PG_RE_THROW();
}

}  // namespace orvikx::bindings::guard
