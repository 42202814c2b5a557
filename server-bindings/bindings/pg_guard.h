#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// The one way the extension calls into the server. A server function that
// raises an error jumps out with longjmp; `call` catches that jump at once
// and turns it into a C++ exception, so that our frames unwind with their
// destructors. The server's error data stays where the server keeps it, and
// the call boundary hands it back to the server unchanged.
namespace orvikx::bindings::guard {

class ServerError final : public std::exception {
 public:
  const char* what() const noexcept override { return "server error"; }
};

// True from the moment a server error is caught until the boundary re-raises
// it. Destructors make no server calls while it holds.
bool server_error_in_flight() noexcept;

namespace detail {
using Thunk = void (*)(void*) noexcept;
// Runs `fn(ctx)` under the server's error catch; false when it raised.
bool run(Thunk fn, void* ctx) noexcept;
}  // namespace detail

// Runs `f` (plain server calls only: no objects with destructors, no throws)
// and returns its result, or throws ServerError.
template <typename F>
auto call(F&& f) -> decltype(f()) {
  using R = decltype(f());
  if (server_error_in_flight()) throw ServerError();
  if constexpr (std::is_void_v<R>) {
    auto thunk = [](void* p) noexcept { (*static_cast<std::remove_reference_t<F>*>(p))(); };
    if (!detail::run(thunk, &f)) throw ServerError();
  } else {
    static_assert(std::is_trivially_copyable_v<R>, "results of server calls are plain values");
    struct Ctx {
      std::remove_reference_t<F>* f;
      R result;
    } ctx{&f, R{}};
    auto thunk = [](void* p) noexcept {
      auto* c = static_cast<Ctx*>(p);
      c->result = (*c->f)();
    };
    if (!detail::run(thunk, &ctx)) throw ServerError();
    return ctx.result;
  }
}

// For destructors: runs `f` unless a server error is in flight; a failure is
// left in flight for the boundary and never thrown.
template <typename F>
void call_quietly(F&& f) noexcept {
  if (server_error_in_flight()) return;
  auto thunk = [](void* p) noexcept { (*static_cast<std::remove_reference_t<F>*>(p))(); };
  detail::run(thunk, &f);
}

// Boundary only: gives the caught server error back to the server's own
// recovery. Must be called with no C++ object alive in the calling frames of
// the library (the jump skips them).
[[noreturn]] void rethrow_server_error() noexcept;

}  // namespace orvikx::bindings::guard
