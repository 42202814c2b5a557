/*
 * Wraps the server's memory-context and allocation calls behind an opaque void* type. Creating,
 * allocating and freeing go through guard::call and may throw guard::ServerError. Reading and
 * switching the current context are plain noexcept calls.
 */
#include "server-bindings/bindings/memory.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

namespace orvikx::bindings::memory {

MemoryContext create_top_child(const char* static_name) {
  return guard::call([&]() noexcept {
    return static_cast<void*>(AllocSetContextCreateInternal(TopMemoryContext, static_name, 0, 8192, 8388608));
  });
}

MemoryContext current() noexcept { return CurrentMemoryContext; }

MemoryContext switch_to(MemoryContext context) noexcept {
  return MemoryContextSwitchTo(static_cast<::MemoryContext>(context));
}

void* palloc(std::size_t size) {
  return guard::call([&]() noexcept { return ::palloc(size); });
}

void pfree(void* ptr) {
  guard::call([&]() noexcept { ::pfree(ptr); });
}

}  // namespace orvikx::bindings::memory
