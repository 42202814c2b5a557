// The symbols the server looks up in the library; nothing else is exported.
#include <cstdint>

#include "panic-handler/backtrace/generate.h"
#include "panic-handler/error_context.h"
#include "relgraft/lib/boundary.h"
#include "relgraft/lib/partial_import.h"
#include "relgraft/spi_describer/table_script.h"
#include "server-bindings/bindings/fmgr.h"
#include "server-bindings/bindings/pg_guard.h"

namespace {

namespace guard = orvikx::bindings::guard;
using orvikx::bindings::function_call_info::RawFunctionCallInfo;
using orvikx::pure::datum::Datum;

// Used by _PG_init; the exported orvik_init_error_handling uses the generic name below.
constexpr const char* kExtensionContextName = "Error context of extension relgraft";
constexpr const char* kGenericContextName = "Error context";

// Returns false when a server error is in flight; the caller gives it back
// to the server once no C++ object of ours is alive.
__attribute__((noinline)) bool init_context(const char* name) noexcept {
  // Exceptions are swallowed here; only a server error in flight counts as failure.
  try {
    orvik_panic_handler::init_error_handling(name);
  } catch (...) {
  }
  // The rethrow happens in the caller, after this frame and its try block are gone.
  return !guard::server_error_in_flight();
}

// Plain data, so it can be returned out of the guarded frame before any rethrow.
struct BacktraceOutcome {
  std::uint64_t id;
  bool server_error;
};

// When generation fails, the id is 0, and server_error is set if the failure was a server error.
__attribute__((noinline)) BacktraceOutcome backtrace_for(int sqlerrcode) noexcept {
  try {
    return {orvik_panic_handler::backtrace::generate_backtrace(sqlerrcode, std::nullopt), false};
  } catch (...) {
  }
  return {0, guard::server_error_in_flight()};
}

}  // namespace

extern "C" {

// Reports the module magic that the server checks when it loads the library.
const void* Pg_magic_func(void) { return orvikx::bindings::fmgr::module_magic(); }

void _PG_init(void) {
  if (!init_context(kExtensionContextName)) guard::rethrow_server_error();
}

void orvik_init_error_handling(void) {
  if (!init_context(kGenericContextName)) guard::rethrow_server_error();
}

std::uint64_t orvik_generate_backtrace(int sqlerrcode) {
  BacktraceOutcome outcome = backtrace_for(sqlerrcode);
  // Rethrown here, outside the noinline helper, so no C++ object of ours is alive.
  if (outcome.server_error) guard::rethrow_server_error();
  return outcome.id;
}

// Declares version-1 calling for table_script; partial_import has its own below.
const void* pg_finfo_table_script(void) { return orvikx::bindings::fmgr::function_info_v1(); }

// The boundary runs the body and turns any failure into a server error.
Datum table_script(RawFunctionCallInfo fcinfo) {
  return relgraft::boundary::call(fcinfo, relgraft::spi_describer::table_script);
}

const void* pg_finfo_partial_import(void) { return orvikx::bindings::fmgr::function_info_v1(); }

Datum partial_import(RawFunctionCallInfo fcinfo) { return relgraft::boundary::call(fcinfo, relgraft::partial_import); }

}  // extern "C"
