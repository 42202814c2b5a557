#pragma once

#include <optional>

#include "server-bindings/bindings/memory.h"

// The extension's process-wide error context: a server memory context made
// once per process, and the panic hook that reports into the server log.
namespace orvik_panic_handler {

// The context pointer, shared by every thread of the process.
struct SendSyncMemoryContext {
  orvikx::bindings::memory::MemoryContext context;
};

// Used when a call finds no context set up.
inline constexpr const char* kFallbackContextName = "Error context of an unknown extension";

// Creates the context under `static_name` and installs the hook, once per
// process; later calls change nothing. May throw guard::ServerError.
void init_error_handling(const char* static_name);

// Returns at once when the context exists; otherwise warns three times and
// sets it up under the fallback name. May throw guard::ServerError.
void check_error_handling_setup();

std::optional<SendSyncMemoryContext> error_context() noexcept;

}  // namespace orvik_panic_handler
