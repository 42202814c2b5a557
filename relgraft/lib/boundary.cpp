#include "relgraft/lib/boundary.h"

#include <exception>
#include <optional>
#include <string>
#include <type_traits>

#include "panic-handler/error_context.h"
#include "panic-handler/panic.h"
#include "server-bindings/bindings/elog.h"
#include "server-bindings/bindings/pg_guard.h"

namespace relgraft::boundary {

namespace elog = orvikx::bindings::elog;
namespace guard = orvikx::bindings::guard;
using orvik_panic_handler::OpaquePayload;
using orvik_panic_handler::PanicPayload;
using orvikx::pure::datum::Datum;

namespace {

// How a call ends. Plain data: it outlives every C++ object of the call, and
// nothing in the frame that acts on it needs a destructor.
struct Ending {
  enum class Kind { Return, Report, ServerError, Fallback } kind;
  Datum datum = 0;
  std::optional<elog::ErrorGuard> guard;
};
static_assert(std::is_trivially_destructible_v<Ending>);

Ending server_error() { return Ending{Ending::Kind::ServerError}; }

// Turns what was caught into a started report, for the caller to finish.
Ending report(PanicPayload payload, bool run_hook) noexcept {
  if (guard::server_error_in_flight()) return server_error();
  try {
    if (run_hook) {
      orvik_panic_handler::PanicInfo info;
      if (auto* text = std::get_if<std::string>(&payload)) info.message = *text;
      orvik_panic_handler::run_hook(info);
    }
    // Every frame of the body is gone: the report is started here and
    // finished by the caller, with nothing in between.
    elog::ErrorGuard started = elog::start_error(orvik_panic_handler::handle_panic(std::move(payload)));
    if (guard::server_error_in_flight()) return server_error();
    return Ending{Ending::Kind::Report, 0, started};
  } catch (const guard::ServerError&) {
    return server_error();
  } catch (...) {
    if (guard::server_error_in_flight()) return server_error();
    return Ending{Ending::Kind::Fallback};
  }
}

__attribute__((noinline)) Ending run(orvikx::bindings::function_call_info::RawFunctionCallInfo fcinfo,
                                     Body body) noexcept {
  PanicPayload payload = OpaquePayload{};
  // Other exceptions were not seen by the hook where they were thrown.
  bool run_hook = false;
  try {
    orvik_panic_handler::check_error_handling_setup();
    Datum datum = body(fcinfo);
    // A destructor may have met a server error on the way out.
    if (guard::server_error_in_flight()) return server_error();
    return Ending{Ending::Kind::Return, datum};
  } catch (const guard::ServerError&) {
    return server_error();
  } catch (elog::PanicType& raised) {
    payload = std::move(raised);
  } catch (const orvik_panic_handler::Panic& p) {
    try {
      payload = p.message();
    } catch (...) {
    }
  } catch (const std::exception& e) {
    run_hook = true;
    try {
      payload = std::string(e.what());
    } catch (...) {
    }
  } catch (...) {
    run_hook = true;
  }
  // Outside the catch: the exception object is gone before the report is finished.
  return report(std::move(payload), run_hook);
}

}  // namespace

Datum call(orvikx::bindings::function_call_info::RawFunctionCallInfo fcinfo, Body body) noexcept {
  Ending ending = run(fcinfo, body);
  switch (ending.kind) {
    case Ending::Kind::Return:
      return ending.datum;
    case Ending::Kind::Report:
      ending.guard->finish_error();
    case Ending::Kind::ServerError:
      guard::rethrow_server_error();
    case Ending::Kind::Fallback:
      break;
  }
  elog::raise_static_error("orvik_panic_handler", 238, "38000", "panic: the error report could not be prepared");
}

}  // namespace relgraft::boundary
