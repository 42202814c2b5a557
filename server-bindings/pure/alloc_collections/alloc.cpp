/*
 * Serves both fallible allocators from malloc or posix_memalign and frees with free, so a block
 * from either class can be released through either one.
 */
#include "server-bindings/pure/alloc_collections/alloc.h"

#include <algorithm>
#include <cstdlib>

namespace orvikx::pure::alloc_collections::alloc {

namespace {

std::expected<void*, AllocError> system_allocate(std::size_t align, std::size_t size) noexcept {
  // malloc already gives 16-byte alignment for blocks at least that large.
  if (align <= 16 && align <= size) {
    void* block = std::malloc(size);
    if (!block) return std::unexpected(AllocError{});
    return block;
  }
  void* block = nullptr;
  // posix_memalign needs an alignment that is a power-of-two multiple of sizeof(void*). Raising 1,
  // 2 or 4 to 8 meets that, so align 4 with size 2 becomes posix_memalign(8, 2).
  if (posix_memalign(&block, std::max<std::size_t>(align, 8), size) != 0) return std::unexpected(AllocError{});
  return block;
}

}  // namespace

std::string debug(AllocError) { return "AllocError"; }

std::expected<void*, AllocError> Allocator::allocate(std::size_t align, std::size_t size) noexcept {
  return system_allocate(align, size);
}

void Allocator::deallocate(void* block) noexcept { std::free(block); }

std::expected<void*, AllocError> AllocatorBridge::allocate_block(std::size_t align, std::size_t size) noexcept {
  return system_allocate(align, size);
}

void AllocatorBridge::deallocate_block(void* block) noexcept { std::free(block); }

}  // namespace orvikx::pure::alloc_collections::alloc
