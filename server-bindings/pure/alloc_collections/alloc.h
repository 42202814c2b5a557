#pragma once

#include <cstddef>
#include <expected>
#include <string>

// Fallible allocation over the system allocator: a missing block is a value,
// never an abort, so that building a report cannot take the server down.
namespace orvikx::pure::alloc_collections {

// The size and alignment of a request that could not be served.
struct AllocLayoutError {
  std::size_t size = 0;
  std::size_t align = 0;
};

namespace alloc {

struct AllocError {};

// "AllocError"
std::string debug(AllocError);

class Allocator {
 public:
  static std::expected<void*, AllocError> allocate(std::size_t align, std::size_t size) noexcept;
  static void deallocate(void* block) noexcept;
};

// The same rule, used when a buffer grows.
class AllocatorBridge {
 public:
  static std::expected<void*, AllocError> allocate_block(std::size_t align, std::size_t size) noexcept;
  static void deallocate_block(void* block) noexcept;
};

}  // namespace alloc
}  // namespace orvikx::pure::alloc_collections
