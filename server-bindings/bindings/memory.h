#pragma once

#include <cstddef>

// Server memory contexts and allocation. Calls may throw guard::ServerError.
namespace orvikx::bindings::memory {

// The server's MemoryContext, opaque here.
using MemoryContext = void*;

// A child of TopMemoryContext with the server's default allocation-set
// sizes; `static_name` must outlive the process.
MemoryContext create_top_child(const char* static_name);
MemoryContext current() noexcept;
// Makes `context` current and gives the previous one.
MemoryContext switch_to(MemoryContext context) noexcept;

void* palloc(std::size_t size);
void pfree(void* ptr);

}  // namespace orvikx::bindings::memory
