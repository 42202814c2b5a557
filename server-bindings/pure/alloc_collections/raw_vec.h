#pragma once

#include <cstddef>
#include <expected>
#include <variant>

#include "server-bindings/pure/alloc_collections/alloc.h"

namespace orvikx::pure::alloc_collections::raw_vec {

struct Allocation {
  AllocLayoutError layout;
};
struct CapacityOverflow {};

// Why a buffer could not grow.
using Error = std::variant<Allocation, CapacityOverflow>;

// A byte buffer's block and capacity; the length is kept by the owner.
class RawVec {
 public:
  RawVec() = default;
  // Adopts a block of `capacity` bytes from Allocator::allocate.
  RawVec(char* block, std::size_t capacity) noexcept : ptr_(block), cap_(capacity) {}
  ~RawVec();
  RawVec(RawVec&& other) noexcept;
  RawVec& operator=(RawVec&& other) noexcept;
  RawVec(const RawVec&) = delete;
  RawVec& operator=(const RawVec&) = delete;

  char* ptr() const noexcept { return ptr_; }
  std::size_t capacity() const noexcept { return cap_; }

  // Makes room for `additional` bytes after `length`, doubling when that is enough.
  std::expected<void, Error> try_reserve(std::size_t length, std::size_t additional) noexcept {
    return try_reserve_internal(length, additional, true);
  }
  std::expected<void, Error> try_reserve_exact(std::size_t length, std::size_t additional) noexcept {
    return try_reserve_internal(length, additional, false);
  }
  std::expected<void, Error> try_reserve_internal(std::size_t length, std::size_t additional,
                                                  bool amortized) noexcept;

  // Gives up ownership of the block.
  char* release() noexcept;

 private:
  char* ptr_ = nullptr;
  std::size_t cap_ = 0;
};

}  // namespace orvikx::pure::alloc_collections::raw_vec
